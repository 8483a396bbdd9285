#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace olvex::platform {

// The Contacts framework's store (CNContactStore) and its formatters, in plain values.

// What a fetch asks for (CNContact...Key). `fullNameFormatter` stands for the key descriptor
// that CNContactFormatter names for the full-name style: the name parts, the contact type and
// the organization, everything the full name is made of.
enum class ContactKey {
    fullNameFormatter,
    identifier,
    organizationName,
    emailAddresses,
    phoneNumbers,
    nickname,
    jobTitle,
    departmentName,
    birthday,
    postalAddresses,
    urlAddresses,
};

// CNContactType.
enum class ContactType : int { person = 0, organization = 1 };

// A CNLabeledValue of text (an email address, a phone number's stringValue, a URL). The label
// is the stored one: one of the framework's label constants ("_$!<Home>!$_", "iPhone", ...) or
// the user's own text.
struct LabeledText {
    std::optional<std::string> label;
    std::string value;
};

// CNPostalAddress.
struct PostalAddress {
    std::string street;  // may hold several lines
    std::string subLocality;
    std::string city;
    std::string subAdministrativeArea;
    std::string state;
    std::string postalCode;
    std::string country;
    std::string isoCountryCode;  // lower or upper case, as stored; may be empty
};

struct LabeledAddress {
    std::optional<std::string> label;
    PostalAddress value;
};

// NSDateComponents of a birthday in the Gregorian calendar; a part may be missing.
struct BirthdayComponents {
    std::optional<int> year;
    std::optional<int> month;
    std::optional<int> day;
};

// A CNContact. A fetched contact carries only what its keys asked for; the rest stays empty.
struct Contact {
    std::string identifier;
    ContactType contactType = ContactType::person;
    std::string namePrefix;
    std::string givenName;
    std::string middleName;
    std::string familyName;
    std::string nameSuffix;
    std::string nickname;
    std::string organizationName;
    std::string departmentName;
    std::string jobTitle;
    std::vector<LabeledText> emailAddresses;
    std::vector<LabeledText> phoneNumbers;
    std::vector<LabeledText> urlAddresses;
    std::vector<LabeledAddress> postalAddresses;
    std::optional<BirthdayComponents> birthday;
};

// Clears what `keys` did not ask for, as a fetch with those keys leaves it (the identifier
// is always there).
void keepOnlyKeys(Contact& contact, const std::vector<ContactKey>& keys);

// The three CNContact predicates of a unified-contacts query.
enum class ContactPredicateKind {
    matchingName,          // predicateForContactsMatchingName:
    matchingEmailAddress,  // predicateForContactsMatchingEmailAddress:
    matchingPhoneNumber,   // predicateForContactsMatchingPhoneNumber: with a CNPhoneNumber
};

struct ContactPredicate {
    ContactPredicateKind kind = ContactPredicateKind::matchingName;
    std::string text;  // the name, the address, or the phone number's stringValue
};

// An NSError of the Contacts framework (CNErrorDomain), with its code and description.
class ContactStoreError : public std::runtime_error {
  public:
    ContactStoreError(int code, const std::string& description)
        : std::runtime_error(description), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// CNErrorCodeRecordDoesNotExist.
inline constexpr int kContactRecordDoesNotExist = 200;

// The process-wide contact store. Making one reads nothing; every call reads the store as it
// is then. Errors are thrown as ContactStoreError.
class ContactStore {
  public:
    virtual ~ContactStore() = default;

    // The process runs for long (the tool server): the store may learn of changes from the
    // system instead of looking at every file again on each call. Answers stay the same.
    virtual void followChanges() {}

    // unifiedContactsMatchingPredicate:keysToFetch:error:, in the store's order: the first
    // `most` of them, the store looking no further (a caller that shows n asks for n + 1 to
    // know whether there are more). Every implementation gives `most` this same default.
    virtual std::vector<Contact> unifiedContactsMatching(const ContactPredicate& predicate,
                                                         const std::vector<ContactKey>& keys,
                                                         size_t most = SIZE_MAX) = 0;
    // unifiedContactWithIdentifier:keysToFetch:error:; an unknown identifier throws
    // kContactRecordDoesNotExist.
    virtual Contact unifiedContactWithIdentifier(const std::string& identifier,
                                                 const std::vector<ContactKey>& keys) = 0;
    // enumerateContactsWithFetchRequest:error:usingBlock: visits every contact once, in the
    // store's order; the visitor returns false to stop early.
    virtual void enumerateContacts(const std::vector<ContactKey>& keys,
                                   const std::function<bool(const Contact&)>& visit) = 0;

    // +[CNContactFormatter stringFromContact:style:] with the full-name style; absent when the
    // contact has no name to show.
    virtual std::optional<std::string> fullName(const Contact& contact) = 0;
    // +[CNPostalAddressFormatter stringFromPostalAddress:style:] in the mailing-address style:
    // lines separated by line feeds.
    virtual std::string mailingAddress(const PostalAddress& address) = 0;
    // +[CNLabeledValue localizedStringForLabel:]: the word the user sees for a stored label.
    virtual std::string localizedLabel(const std::string& label) = 0;
};

// The platform's contact store for the profile below `home`; making it reads nothing. Each
// platform defines it beside its backend (linux/address_book/contact_store_linux.cpp).
std::unique_ptr<ContactStore> makeContactStore(const std::filesystem::path& home);

}  // namespace olvex::platform

#include "contacts/contacts_command.h"

#include <cstdio>

#include "frame/failure.h"
#include "frame/text.h"

namespace olvex {
namespace {

using platform::ContactKey;

constexpr int64_t kDefaultLimit = 20;
constexpr int64_t kMostLimit = 100;

bool isPhoneQuery(const std::string& query) {
    int numbers = 0;
    for (const char32_t c : CodePoints(query)) {
        if (isNumericCharacter(c)) {
            ++numbers;
        } else if (c != ' ' && c != '+' && c != '-' && c != '(' && c != ')') {
            return false;
        }
    }
    return numbers >= 3;
}

std::string addressLine(platform::ContactStore& store, const platform::PostalAddress& address) {
    const std::string formatted = store.mailingAddress(address);
    std::string line;
    line.reserve(formatted.size());
    for (char c : formatted) {
        if (c == '\n') {
            line += ", ";
        } else {
            line += c;
        }
    }
    return line;
}

const std::string& valueText(const platform::LabeledText& item) {
    return item.value;
}

}  // namespace

const std::vector<ContactKey>& contactSearchKeys() {
    static const std::vector<ContactKey> keys = {
        ContactKey::fullNameFormatter, ContactKey::identifier, ContactKey::organizationName,
        ContactKey::emailAddresses, ContactKey::phoneNumbers};
    return keys;
}

const std::vector<ContactKey>& contactGetKeys() {
    static const std::vector<ContactKey> keys = [] {
        std::vector<ContactKey> all = contactSearchKeys();
        all.insert(all.end(),
                   {ContactKey::nickname, ContactKey::jobTitle, ContactKey::departmentName,
                    ContactKey::birthday, ContactKey::postalAddresses, ContactKey::urlAddresses});
        return all;
    }();
    return keys;
}

platform::ContactPredicate contactPredicateFor(const std::string& query) {
    using Kind = platform::ContactPredicateKind;
    if (query.find('@') != std::string::npos) return {Kind::matchingEmailAddress, query};
    if (isPhoneQuery(query)) return {Kind::matchingPhoneNumber, query};
    return {Kind::matchingName, query};
}

std::optional<std::string> birthdayText(
    const std::optional<platform::BirthdayComponents>& birthday) {
    if (!birthday || !birthday->month || !birthday->day) return std::nullopt;
    char text[48];
    if (birthday->year) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", *birthday->year, *birthday->month,
                      *birthday->day);
    } else {
        std::snprintf(text, sizeof text, "-----%02d-%02d", *birthday->month, *birthday->day);
    }
    return std::string(text);
}

Json contactRecord(platform::ContactStore& store, const platform::Contact& contact, bool full) {
    Json record = {{"id", contact.identifier}};
    put(record, "name", store.fullName(contact));
    put(record, "organization", std::optional(contact.organizationName));
    if (!contact.emailAddresses.empty())
        record["emails"] = labeled(store, contact.emailAddresses, valueText);
    if (!contact.phoneNumbers.empty())
        record["phones"] = labeled(store, contact.phoneNumbers, valueText);
    if (!full) return record;

    put(record, "nickname", std::optional(contact.nickname));
    put(record, "job_title", std::optional(contact.jobTitle));
    put(record, "department", std::optional(contact.departmentName));
    put(record, "birthday", birthdayText(contact.birthday));
    if (!contact.postalAddresses.empty()) {
        record["addresses"] =
            labeled(store, contact.postalAddresses, [&store](const platform::LabeledAddress& item) {
                return addressLine(store, item.value);
            });
    }
    if (!contact.urlAddresses.empty())
        record["links"] = labeled(store, contact.urlAddresses, valueText);
    return record;
}

Json contactsSearch(PlatformContext& context, const Arguments& args) {
    const int64_t limit = args.limit(kDefaultLimit, kMostLimit);
    const std::string query = args.subject("name, email or phone number");
    // One more than is shown tells whether there are more; the store looks no further.
    const std::vector<platform::Contact> found = context.contactStore.unifiedContactsMatching(
        contactPredicateFor(query), contactSearchKeys(), static_cast<size_t>(limit) + 1);
    Json contacts = Json::array();
    for (size_t i = 0; i < found.size() && static_cast<int64_t>(i) < limit; ++i) {
        contacts.push_back(contactRecord(context.contactStore, found[i], false));
    }
    return {{"contacts", std::move(contacts)},
            {"more", static_cast<int64_t>(found.size()) > limit}};
}

Json contactsGet(PlatformContext& context, const Arguments& args) {
    const std::string id = args.subject("contact id");
    try {
        return contactRecord(
            context.contactStore,
            context.contactStore.unifiedContactWithIdentifier(id, contactGetKeys()), true);
    } catch (const platform::ContactStoreError& error) {
        if (error.code() != platform::kContactRecordDoesNotExist) throw;
        throw Failure{"not_found",
                      "No contact has this id. Search again with `olvex-apple contacts search`."};
    }
}

}  // namespace olvex

#include "platform/fake/fake_contact_store.h"

#include <algorithm>
#include <cctype>

namespace olvex::fake {
namespace {

using platform::Contact;
using platform::ContactPredicateKind;

std::string asciiLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string digitsOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

bool matches(const Contact& contact, const platform::ContactPredicate& predicate) {
    switch (predicate.kind) {
        case ContactPredicateKind::matchingName: {
            const std::string query = asciiLower(predicate.text);
            for (const std::string* part :
                 {&contact.givenName, &contact.middleName, &contact.familyName, &contact.nickname,
                  &contact.organizationName}) {
                if (!query.empty() && asciiLower(*part).rfind(query, 0) == 0) return true;
            }
            return false;
        }
        case ContactPredicateKind::matchingEmailAddress:
            return std::any_of(contact.emailAddresses.begin(), contact.emailAddresses.end(),
                               [&](const auto& email) {
                                   return asciiLower(email.value) == asciiLower(predicate.text);
                               });
        case ContactPredicateKind::matchingPhoneNumber:
            return std::any_of(contact.phoneNumbers.begin(), contact.phoneNumbers.end(),
                               [&](const auto& phone) {
                                   return digitsOf(phone.value) == digitsOf(predicate.text);
                               });
    }
    return false;
}

Contact fetched(Contact contact, const std::vector<platform::ContactKey>& keys) {
    platform::keepOnlyKeys(contact, keys);
    return contact;
}

}  // namespace

std::vector<Contact> FakeContactStore::unifiedContactsMatching(
    const platform::ContactPredicate& predicate, const std::vector<platform::ContactKey>& asked,
    size_t most) {
    predicates.push_back(predicate);
    keys.push_back(asked);
    mosts.push_back(most);
    if (error) throw *error;
    std::vector<Contact> found;
    for (const auto& contact : contacts) {
        if (found.size() == most) break;
        if (matches(contact, predicate)) found.push_back(fetched(contact, asked));
    }
    return found;
}

Contact FakeContactStore::unifiedContactWithIdentifier(
    const std::string& identifier, const std::vector<platform::ContactKey>& asked) {
    keys.push_back(asked);
    if (error) throw *error;
    for (const auto& contact : contacts) {
        if (contact.identifier == identifier) return fetched(contact, asked);
    }
    throw platform::ContactStoreError(platform::kContactRecordDoesNotExist,
                                      "The contact could not be found.");
}

void FakeContactStore::enumerateContacts(const std::vector<platform::ContactKey>& asked,
                                         const std::function<bool(const Contact&)>& visit) {
    ++enumerations;
    keys.push_back(asked);
    if (error) throw *error;
    size_t visited = 0;
    for (const auto& contact : contacts) {
        if (enumerationFailsAfter && visited++ == *enumerationFailsAfter)
            throw platform::ContactStoreError(1, "The enumeration failed.");
        if (!visit(fetched(contact, asked))) return;
    }
}

std::optional<std::string> FakeContactStore::fullName(const Contact& contact) {
    if (contact.contactType == platform::ContactType::organization) {
        if (contact.organizationName.empty()) return std::nullopt;
        return contact.organizationName;
    }
    std::string name;
    for (const std::string* part : {&contact.namePrefix, &contact.givenName, &contact.middleName,
                                    &contact.familyName, &contact.nameSuffix}) {
        if (part->empty()) continue;
        if (!name.empty()) name += ' ';
        name += *part;
    }
    if (name.empty()) return std::nullopt;
    return name;
}

std::string FakeContactStore::mailingAddress(const platform::PostalAddress& address) {
    std::string cityLine = address.postalCode;
    if (!address.city.empty()) cityLine += (cityLine.empty() ? "" : " ") + address.city;
    std::string text;
    for (const std::string* line :
         {&address.street, static_cast<const std::string*>(&cityLine), &address.country}) {
        if (line->empty()) continue;
        if (!text.empty()) text += '\n';
        text += *line;
    }
    return text;
}

std::string FakeContactStore::localizedLabel(const std::string& label) {
    if (std::find(hiddenLabels.begin(), hiddenLabels.end(), label) != hiddenLabels.end()) return "";
    if (label.size() > 8 && label.rfind("_$!<", 0) == 0 &&
        label.compare(label.size() - 4, 4, ">!$_") == 0) {
        return asciiLower(label.substr(4, label.size() - 8));
    }
    return label;
}

Contact person(const std::string& identifier, const std::string& given, const std::string& family,
               std::vector<std::string> emails, std::vector<std::string> phones) {
    Contact contact;
    contact.identifier = identifier;
    contact.givenName = given;
    contact.familyName = family;
    for (auto& email : emails) contact.emailAddresses.push_back({std::nullopt, std::move(email)});
    for (auto& phone : phones) contact.phoneNumbers.push_back({std::nullopt, std::move(phone)});
    return contact;
}

}  // namespace olvex::fake

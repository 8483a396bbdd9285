#include "platform/linux/address_book/vcard_contact.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace olvex::platform {
namespace {

std::string joinNonEmpty(const std::vector<std::string>& parts, size_t from, size_t to,
                         const std::string& separator) {
    std::string joined;
    for (size_t i = from; i < to && i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        if (!joined.empty()) joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::string component(const std::vector<std::string>& parts, size_t index) {
    if (index >= parts.size()) return "";
    // A component may itself be a list ("Anna,Maria"); the Contacts app keeps it as one text.
    std::string text;
    for (const auto& piece : splitVCardValue(parts[index], ',')) {
        if (piece.empty()) continue;
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

std::string upperAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string textValue(const VCardProperty& property) {
    std::string text = unescapeVCardText(property.value);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The label a TYPE list stands for, as the Contacts app stores it.
std::optional<std::string> labelOfTypes(const VCardProperty& property) {
    const bool home = property.hasType("HOME");
    const bool work = property.hasType("WORK");
    if (property.name == "TEL") {
        if (property.hasType("IPHONE")) return "iPhone";
        if (property.hasType("FAX")) {
            if (home) return "_$!<HomeFAX>!$_";
            if (work) return "_$!<WorkFAX>!$_";
            return "_$!<OtherFAX>!$_";
        }
        if (property.hasType("CELL")) return "_$!<Mobile>!$_";
        if (property.hasType("PAGER")) return "_$!<Pager>!$_";
        if (property.hasType("MAIN")) return "_$!<Main>!$_";
    }
    if (property.name == "URL" && property.hasType("HOMEPAGE")) return "_$!<HomePage>!$_";
    if (home) return "_$!<Home>!$_";
    if (work) return "_$!<Work>!$_";
    if (property.hasType("OTHER")) return "_$!<Other>!$_";
    return std::nullopt;
}

std::string phoneValue(const VCardProperty& property) {
    std::string text = textValue(property);
    // vCard 4.0 writes a number as a tel: URI (TEL;VALUE=uri:tel:+49-30-1234567).
    if (text.size() >= 4 && std::tolower(static_cast<unsigned char>(text[0])) == 't' &&
        std::tolower(static_cast<unsigned char>(text[1])) == 'e' &&
        std::tolower(static_cast<unsigned char>(text[2])) == 'l' && text[3] == ':') {
        text.erase(0, 4);
    }
    return text;
}

std::optional<int> number(const std::string& text, size_t at, size_t length) {
    if (at + length > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + length; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<BirthdayComponents> birthdayFromVCard(const std::string& raw,
                                                    const std::string& omitYear) {
    std::string value = raw.substr(0, raw.find('T'));  // a time after the date is ignored
    BirthdayComponents birthday;
    if (value.rfind("--", 0) == 0) {
        // --MMDD, --MM-DD, --MM (month only)
        std::string rest = value.substr(2);
        rest.erase(std::remove(rest.begin(), rest.end(), '-'), rest.end());
        birthday.month = number(rest, 0, 2);
        if (rest.size() >= 4) birthday.day = number(rest, 2, 2);
        if (!birthday.month || rest.size() == 3 || rest.size() > 4) return std::nullopt;
    } else {
        std::string digits = value;
        digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
        if (digits.size() != 4 && digits.size() != 6 && digits.size() != 8) return std::nullopt;
        birthday.year = number(digits, 0, 4);
        if (!birthday.year) return std::nullopt;
        if (digits.size() >= 6) birthday.month = number(digits, 4, 2);
        if (digits.size() == 8) birthday.day = number(digits, 6, 2);
        if (digits.size() >= 6 && !birthday.month) return std::nullopt;
        if (digits.size() == 8 && !birthday.day) return std::nullopt;
        // Apple devices write a birthday without a year with a placeholder year, and say so.
        if (!omitYear.empty() && omitYear == value.substr(0, 4)) birthday.year.reset();
    }
    if (birthday.month && (*birthday.month < 1 || *birthday.month > 12)) return std::nullopt;
    if (birthday.day && (*birthday.day < 1 || *birthday.day > 31)) return std::nullopt;
    return birthday;
}

VCardPropertyFilter vCardPropertiesFor(const std::vector<ContactKey>& keys) {
    auto asked = [&keys](ContactKey key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    const bool emails = asked(ContactKey::emailAddresses), phones = asked(ContactKey::phoneNumbers),
               addresses = asked(ContactKey::postalAddresses),
               links = asked(ContactKey::urlAddresses), birthday = asked(ContactKey::birthday),
               title = asked(ContactKey::jobTitle);
    return [=](std::string_view name, bool grouped) {
        if (name == "EMAIL") return emails;
        if (name == "TEL") return phones;
        // An address outside a group has no country code; one in a group may place a number.
        if (name == "ADR") return addresses || grouped;
        if (name == "URL") return links;
        if (name == "BDAY") return birthday;
        if (name == "TITLE") return title;
        return name == "UID" || name == "N" || name == "FN" || name == "ORG" ||
               name == "NICKNAME" || name == "KIND" || name == "X-ABSHOWAS" ||
               name == "X-ABLABEL" || name == "X-ABADR";
    };
}

Contact contactFromVCard(const VCard& card, const std::string& fallbackIdentifier) {
    Contact contact;
    // Labels and country codes written once per group (item1.X-ABLabel) for its property.
    std::map<std::string, std::string> groupLabels;
    std::map<std::string, std::string> groupCountryCodes;
    for (const auto& property : card.properties) {
        if (property.group.empty()) continue;
        if (property.name == "X-ABLABEL") groupLabels[property.group] = textValue(property);
        if (property.name == "X-ABADR") groupCountryCodes[property.group] = textValue(property);
    }
    auto labelOf = [&](const VCardProperty& property) -> std::optional<std::string> {
        if (!property.group.empty()) {
            auto found = groupLabels.find(property.group);
            if (found != groupLabels.end() && !found->second.empty()) return found->second;
        }
        return labelOfTypes(property);
    };

    std::string formattedName;
    bool hasStructuredName = false;
    for (const auto& property : card.properties) {
        const std::string& name = property.name;
        if (name == "UID") {
            contact.identifier = textValue(property);
        } else if (name == "N" && !hasStructuredName) {
            const auto parts = splitVCardValue(property.value, ';');
            contact.familyName = component(parts, 0);
            contact.givenName = component(parts, 1);
            contact.middleName = component(parts, 2);
            contact.namePrefix = component(parts, 3);
            contact.nameSuffix = component(parts, 4);
            hasStructuredName = true;
        } else if (name == "FN") {
            if (formattedName.empty()) formattedName = textValue(property);
        } else if (name == "ORG") {
            const auto parts = splitVCardValue(property.value, ';');
            if (contact.organizationName.empty() && contact.departmentName.empty()) {
                contact.organizationName = parts.empty() ? "" : parts[0];
                contact.departmentName = joinNonEmpty(parts, 1, parts.size(), ", ");
            }
        } else if (name == "NICKNAME") {
            if (contact.nickname.empty())
                contact.nickname =
                    joinNonEmpty(splitVCardValue(property.value, ','), 0, std::string::npos, ", ");
        } else if (name == "TITLE") {
            if (contact.jobTitle.empty()) contact.jobTitle = textValue(property);
        } else if (name == "BDAY") {
            if (!contact.birthday)
                contact.birthday =
                    birthdayFromVCard(textValue(property), property.parameter("X-APPLE-OMIT-YEAR"));
        } else if (name == "EMAIL") {
            std::string value = textValue(property);
            if (!value.empty()) contact.emailAddresses.push_back({labelOf(property), value});
        } else if (name == "TEL") {
            std::string value = phoneValue(property);
            if (!value.empty()) contact.phoneNumbers.push_back({labelOf(property), value});
        } else if (name == "URL") {
            std::string value = textValue(property);
            if (!value.empty()) contact.urlAddresses.push_back({labelOf(property), value});
        } else if (name == "ADR") {
            // post office box; extended address; street; locality; region; postal code; country
            const auto parts = splitVCardValue(property.value, ';');
            PostalAddress address;
            address.street = joinNonEmpty(parts, 0, 3, "\n");
            address.city = component(parts, 3);
            address.state = component(parts, 4);
            address.postalCode = component(parts, 5);
            address.country = component(parts, 6);
            if (auto code = groupCountryCodes.find(property.group);
                !property.group.empty() && code != groupCountryCodes.end()) {
                address.isoCountryCode = code->second;
            }
            const bool empty = address.street.empty() && address.city.empty() &&
                               address.state.empty() && address.postalCode.empty() &&
                               address.country.empty();
            if (!empty) contact.postalAddresses.push_back({labelOf(property), address});
        } else if (name == "X-ABSHOWAS") {
            if (upperAscii(textValue(property)) == "COMPANY")
                contact.contactType = ContactType::organization;
        } else if (name == "KIND") {
            if (upperAscii(textValue(property)) == "ORG")
                contact.contactType = ContactType::organization;
        }
    }
    const bool noNameParts = contact.givenName.empty() && contact.familyName.empty() &&
                             contact.middleName.empty() && contact.namePrefix.empty() &&
                             contact.nameSuffix.empty();
    if (noNameParts && !formattedName.empty() && contact.contactType == ContactType::person) {
        // Only FN: split it as the Contacts app does on import, the last word as family name.
        const size_t space = formattedName.rfind(' ');
        if (space == std::string::npos) {
            contact.givenName = formattedName;
        } else {
            contact.givenName = formattedName.substr(0, space);
            contact.familyName = formattedName.substr(space + 1);
        }
    }
    if (contact.identifier.empty()) contact.identifier = fallbackIdentifier;
    return contact;
}

}  // namespace olvex::platform

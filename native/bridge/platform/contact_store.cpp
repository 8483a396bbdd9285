#include "platform/contact_store.h"

#include <algorithm>

namespace olvex::platform {

void keepOnlyKeys(Contact& contact, const std::vector<ContactKey>& keys) {
    auto asked = [&keys](ContactKey key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (!asked(ContactKey::fullNameFormatter)) {
        contact.contactType = ContactType::person;
        contact.namePrefix.clear();
        contact.givenName.clear();
        contact.middleName.clear();
        contact.familyName.clear();
        contact.nameSuffix.clear();
        if (!asked(ContactKey::organizationName)) contact.organizationName.clear();
    }
    if (!asked(ContactKey::emailAddresses)) contact.emailAddresses.clear();
    if (!asked(ContactKey::phoneNumbers)) contact.phoneNumbers.clear();
    if (!asked(ContactKey::nickname)) contact.nickname.clear();
    if (!asked(ContactKey::jobTitle)) contact.jobTitle.clear();
    if (!asked(ContactKey::departmentName)) contact.departmentName.clear();
    if (!asked(ContactKey::birthday)) contact.birthday.reset();
    if (!asked(ContactKey::postalAddresses)) contact.postalAddresses.clear();
    if (!asked(ContactKey::urlAddresses)) contact.urlAddresses.clear();
}

}  // namespace olvex::platform

#pragma once

#include <string>

#include "platform/contact_store.h"
#include "platform/linux/address_book/vcard_reader.h"

namespace olvex::platform {

// A vCard as the Contacts app imports it: the name parts of N (split from FN when there is no
// N), ORG as organization and department, NICKNAME, TITLE, BDAY (a year written as --, or
// marked by X-APPLE-OMIT-YEAR, is no year), and EMAIL, TEL, ADR and URL with the stored labels
// of their TYPEs or of the X-ABLabel in their group. X-ABShowAs:COMPANY and KIND:org make a
// company card. `fallbackIdentifier` stands in when the card has no UID.
Contact contactFromVCard(const VCard& card, const std::string& fallbackIdentifier);

// The properties contactFromVCard needs for a contact fetched with `keys`, with those a search
// looks at besides (the name parts, the nickname, and the country codes that place a phone
// number: those of addresses in a group); a card read with it makes, after keepOnlyKeys, the
// contact the whole card makes. A large card's lists the keys do not ask for are never held.
VCardPropertyFilter vCardPropertiesFor(const std::vector<ContactKey>& keys);

// The birthday of a BDAY value ("1990-05-17", "19900517", "--0517", "--05-17", with or
// without a time); absent when it cannot be read.
std::optional<BirthdayComponents> birthdayFromVCard(const std::string& value,
                                                    const std::string& omitYear);

}  // namespace olvex::platform

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace olvex::platform {

// The content lines of vCards (2.1, 3.0 and 4.0), as address books and CardDAV servers write
// them: folded lines joined, quoted-printable and charset-tagged values turned into UTF-8, the
// 2.1 bare parameter (TEL;CELL) read as a TYPE. Values keep their backslash escapes, since
// structured values are split on unescaped separators.

struct VCardParameter {
    std::string name;                 // upper case
    std::vector<std::string> values;  // unquoted, split at commas
};

struct VCardProperty {
    std::string group;  // "item1" of item1.TEL; empty without a group
    std::string name;   // upper case
    std::vector<VCardParameter> parameters;
    std::string value;  // UTF-8

    // True when a TYPE parameter holds the word (compared without regard to ASCII case).
    bool hasType(std::string_view type) const;
    // The first value of the parameter, or empty.
    std::string parameter(std::string_view name) const;
};

struct VCard {
    std::vector<VCardProperty> properties;
};

// Every card between BEGIN:VCARD and END:VCARD (a card cut off by the end of the text keeps
// what it has). Lines that are not content lines, and cards nested inside a card, are skipped.
// Cost is linear in the size of the text.
std::vector<VCard> readVCards(std::string_view text);
// Which properties a reader keeps, by upper-case name and whether the property is in a group;
// the others are passed over unread. An empty filter keeps every property.
using VCardPropertyFilter = std::function<bool(std::string_view name, bool grouped)>;

// The same cards handed to `visit` one at a time as they are read, so that no more than one is
// held, each with the properties `keep` keeps; false (and no more cards) once visit returns
// false.
bool forEachVCard(std::string_view text, const std::function<bool(VCard&)>& visit,
                  const VCardPropertyFilter& keep = {});

// A text value with its escapes resolved: \n and \N become a line feed, a backslash before
// any other character stands for that character; CRLF and CR become a line feed.
std::string unescapeVCardText(std::string_view value);

// A structured value (N, ADR, ORG) split at unescaped `separator`s, each part unescaped.
std::vector<std::string> splitVCardValue(std::string_view value, char separator);

}  // namespace olvex::platform

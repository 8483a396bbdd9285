#pragma once

#include <string>

namespace olvex::fixtures {

// The folder of one address-book account below a HOME.
std::string addressBookAccountIn(const std::string& home, const std::string& account);

// Writes a few dozen sample contacts in two accounts below <home>: an iCloud-style export
// (vCard 3.0 with Apple's groups and labels) and a khard-style collection (vCard 4.0),
// including the people of the demonstration conversations.
void writeDemoContacts(const std::string& home);

}  // namespace olvex::fixtures

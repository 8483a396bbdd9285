#pragma once

#include <string>

namespace olvex::platform {

// HOME when it is set and not empty, else the account's home directory from the password
// database: the root below which the Mac profile and the apps' stores lie.
std::string homeDirectory();

}  // namespace olvex::platform

#pragma once

#include <string>

namespace olvex::fixtures {

// Writes a small, readable set of conversations into <home>/Library/Messages/chat.db.
void writeDemoMessages(const std::string& home);

}  // namespace olvex::fixtures

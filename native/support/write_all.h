#pragma once

#include <string_view>

namespace olvex::support {

// Writes every byte to the descriptor, retrying short writes and EINTR.
// Returns false when the descriptor stops taking bytes (for example a closed pipe).
bool writeAll(int fd, std::string_view bytes);

}  // namespace olvex::support

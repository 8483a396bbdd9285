#pragma once

#include <optional>
#include <string_view>

#include "frame/json.h"

namespace olvex {

// One incoming JSON-RPC line as a JSON value, read as strictly as parseJson (nothing after the
// value, no NUL byte). A number given as the top-level object's "id" that a double or a 64-bit
// integer could not hold exactly is kept as its text (numberText), so it is echoed unchanged.
std::optional<Json> readJsonRpcMessage(std::string_view text);

}  // namespace olvex

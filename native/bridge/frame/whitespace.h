#pragma once

#include <string_view>

namespace olvex {

// The text without leading and trailing white space and line breaks (Unicode's, not only
// ASCII's: no-break space, U+2028, the ideographic space, ...).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

}  // namespace olvex

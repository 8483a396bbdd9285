#pragma once

#include <string>
#include <string_view>

namespace olvex {

// True for the characters Unicode classes as numbers (decimal digits, letter and other
// numbers), not only the ASCII digits.
bool isNumericCharacter(char32_t c);

// The numeric characters of the text, in order, as written (ill-formed bytes are dropped).
std::string numericCharacters(std::string_view text);

}  // namespace olvex

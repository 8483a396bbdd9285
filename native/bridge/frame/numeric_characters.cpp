#include "frame/numeric_characters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace olvex {

bool isNumericCharacter(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string numericCharacters(std::string_view text) {
    std::string digits;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && isNumericCharacter(static_cast<char32_t>(c))) {
            digits.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        }
    }
    return digits;
}

}  // namespace olvex

#include "frame/whitespace.h"

#include <cstddef>

namespace olvex {
namespace {

// Length of the white space or line break that starts `text`, or 0.
size_t leadingSpace(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(0);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
    if (b0 == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (text.size() < 3) return 0;
    unsigned char b1 = byte(1), b2 = byte(2);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    if (b0 == 0xE2 && b1 == 0x80 &&
        ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
        return 3;
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white space or line break that ends `text`, or 0.
size_t trailingSpace(std::string_view text) {
    for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        if (leadingSpace(text.substr(text.size() - length)) == length) return length;
    }
    return 0;
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view line) {
    while (size_t n = leadingSpace(line)) line.remove_prefix(n);
    while (size_t n = trailingSpace(line)) line.remove_suffix(n);
    return line;
}

}  // namespace olvex

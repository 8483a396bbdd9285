/*
 * Turns the raw columns of a message row into dates, text and reaction records. Message text comes
 * from the plain column if that holds anything visible, otherwise from the typedstream blob, and
 * both ways drop the attachment placeholder. The functions keep no state. Input that cannot be
 * read gives an empty optional, or an empty string from resolveMessageText.
 */
#include "messages/message_decoding.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/record.h"
#include "frame/text.h"
#include "time/moment.h"

namespace olvex {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// 10^12 seconds is over 31,000 years and 10^12 nanoseconds under 17 minutes, so an ordinary date
// falls clearly on one side.
constexpr int64_t kNanosecondThreshold = 1'000'000'000'000;
constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC in UTF-8

std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Little-endian unsigned integer of `width` bytes at `at`.
uint64_t readLittleEndian(std::span<const uint8_t> blob, size_t at, size_t width) {
    uint64_t value = 0;
    // The cast comes before the shift because a byte would otherwise be shifted as an int, which
    // cannot hold shifts of 32 or more. Callers have already checked that the bytes exist. Bytes
    // 2C 01 give 44 + 256 = 300.
    for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(blob[at + i]) << (8 * i);
    return value;
}

const char* reactionWord(int64_t base) {
    switch (base) {
        case 2000:
            return "loved";
        case 2001:
            return "liked";
        case 2002:
            return "disliked";
        case 2003:
            return "laughed";
        case 2004:
            return "emphasized";
        case 2005:
            return "questioned";
        case 2006:
            return "emoji";
        default:
            return nullptr;
    }
}

}  // namespace

// Zero and NULL both mean no date. The size of the value, not its sign, picks the unit:
// 700'000'000 is taken as seconds and becomes 700'000'000'000'000'000, while a value already that
// large is returned as it is.
std::optional<int64_t> appleMessageDateNs(std::optional<int64_t> value) {
    if (!value || *value == 0) return std::nullopt;
    const int64_t v = *value;
    // -v would overflow for INT64_MIN, which is far above the threshold anyway.
    if (v == std::numeric_limits<int64_t>::min() || (v < 0 ? -v : v) > kNanosecondThreshold) {
        return v;
    }
    int64_t nanos;
    // Seconds above about 9.2 billion pass the threshold test but do not fit in 64 bits as
    // nanoseconds, so they count as no date.
    if (__builtin_mul_overflow(v, kNanosPerSecond, &nanos)) return std::nullopt;
    return nanos;
}

std::optional<std::string> stampMessageDate(std::optional<int64_t> value) {
    const auto nanos = appleMessageDateNs(value);
    if (!nanos) return std::nullopt;
    // Division truncates toward zero, so -1'500'000'000 first gives -1 and -500'000'000; the
    // correction below makes that -2 and 500'000'000.
    int64_t seconds = *nanos / kNanosPerSecond;
    int64_t fraction = *nanos % kNanosPerSecond;
    if (fraction < 0) {  // floor, so the fraction counts forward from the whole second
        seconds -= 1;
        fraction += kNanosPerSecond;
    }
    std::string text = stamp(static_cast<Instant>(seconds));
    if (fraction == 0) return text;
    std::string digits = std::to_string(fraction);
    // Restores the leading zeros that to_string drops: 5'000'000 becomes "005000000", then "005"
    // once the trailing zeros are cut down to three digits.
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.size() > 3 && digits.back() == '0') digits.pop_back();
    const size_t t = text.find('T');
    if (t == std::string::npos) return text;
    // Starts after the T so that the hyphens of the date are not taken for the sign of a zone
    // offset.
    const size_t zone = text.find_first_of("Z+-", t + 1);
    if (zone == std::string::npos) return text;
    text.insert(zone, "." + digits);
    return text;
}

std::string removeObjectReplacement(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (true) {
        const size_t at = text.find(kObjectReplacement, from);
        if (at == std::string_view::npos) break;
        result.append(text, from, at - from);
        from = at + kObjectReplacement.size();
    }
    result.append(text, from);
    return result;
}

// Blankness is tested on a trimmed copy, but the text is returned with its own spacing. A column
// holding only placeholders falls through to the blob.
std::string resolveMessageText(const std::optional<std::string>& text,
                               const std::optional<std::vector<uint8_t>>& attributedBody) {
    if (text) {
        std::string cleaned = removeObjectReplacement(*text);
        if (!trimWhitespace(cleaned).empty()) return cleaned;
    }
    if (attributedBody) return decodeTypedstreamText(*attributedBody).value_or("");
    return "";
}

std::optional<size_t> findSubsequence(std::span<const uint8_t> data,
                                      std::span<const uint8_t> pattern, size_t start) {
    // The start is checked before the subtraction, which would wrap around for a start past the
    // end.
    if (pattern.empty() || start >= data.size() || data.size() - start < pattern.size()) {
        return std::nullopt;
    }
    const auto found = std::search(data.begin() + static_cast<ptrdiff_t>(start), data.end(),
                                   pattern.begin(), pattern.end());
    if (found == data.end()) return std::nullopt;
    return static_cast<size_t>(found - data.begin());
}

std::optional<std::string> decodeTypedstreamText(std::span<const uint8_t> blob) {
    static constexpr std::string_view header(
        "\x04\x0B"
        "streamtyped",
        13);
    if (blob.size() < 16 || std::memcmp(blob.data(), header.data(), header.size()) != 0) {
        return std::nullopt;
    }
    size_t classEnd;
    // "NSMutableString" does not contain "NSString", hence the second search. The 8 and 15 added
    // are the lengths of the names.
    if (auto at = findSubsequence(blob, bytesOf("NSString"), 13)) {
        classEnd = *at + 8;
    } else if (auto mutableAt = findSubsequence(blob, bytesOf("NSMutableString"), 13)) {
        classEnd = *mutableAt + 15;
    } else {
        return std::nullopt;
    }
    static constexpr uint8_t marker[] = {0x01, 0x2B};
    // Searching from the end of the class name keeps the same two bytes earlier in the blob from
    // being taken for the marker.
    const auto markerAt = findSubsequence(blob, marker, classEnd);
    if (!markerAt) return std::nullopt;
    const size_t lengthAt = *markerAt + 2;
    if (lengthAt >= blob.size()) return std::nullopt;

    // Counts the length byte itself, so the two-byte form needs 3.
    const size_t remaining = blob.size() - lengthAt;  // at least 1
    uint64_t length;
    size_t textAt;
    // A first byte below 0x80 is the length itself; 0x81 to 0x84 announce a wider little-endian
    // number. Thus 05 means five bytes of text right after it, and 81 2C 01 means 300 bytes
    // starting three further on.
    switch (const uint8_t first = blob[lengthAt]) {
        case 0x81:
            if (remaining < 3) return std::nullopt;
            length = readLittleEndian(blob, lengthAt + 1, 2);
            textAt = lengthAt + 3;
            break;
        case 0x82:
            if (remaining < 5) return std::nullopt;
            length = readLittleEndian(blob, lengthAt + 1, 4);
            textAt = lengthAt + 5;
            break;
        case 0x83:
            // A high bit in the top byte would make this length negative as a signed 32-bit
            // number, so it is refused.
            if (remaining < 5 || blob[lengthAt + 4] >= 0x80) return std::nullopt;
            length = readLittleEndian(blob, lengthAt + 1, 4);
            textAt = lengthAt + 5;
            break;
        case 0x84:
            if (remaining < 9) return std::nullopt;
            length = readLittleEndian(blob, lengthAt + 1, 8);
            textAt = lengthAt + 9;
            break;
        default:
            if (first >= 0x80) return std::nullopt;
            length = first;
            textAt = lengthAt + 1;
            break;
    }
    // Compared against what is left, so a huge length cannot overflow the end offset.
    if (length > blob.size() - textAt) return std::nullopt;
    const std::string_view textBytes(reinterpret_cast<const char*>(blob.data() + textAt),
                                     static_cast<size_t>(length));
    // The length counts bytes and could end inside a character, which this check catches.
    if (!isValidUtf8(textBytes)) return std::nullopt;
    std::string text = removeObjectReplacement(textBytes);
    if (trimWhitespace(text).empty()) return std::nullopt;
    return text;
}

// Types 3000 to 3999 take back the reaction 1000 below: 3001 is "liked" with `removed` set. An
// unknown type keeps its original number, so 3007 gives "other(3007)".
std::optional<Json> reactionInfo(int64_t type, const std::optional<std::string>& targetGuid,
                                 const std::optional<std::string>& emoji) {
    if (type == 0) return std::nullopt;
    const bool removed = type >= 3000 && type < 4000;
    const int64_t base = removed ? type - 1000 : type;
    const char* word = reactionWord(base);
    Json record = Json::object();
    record["type"] = word ? std::string(word) : "other(" + std::to_string(type) + ")";
    record["removed"] = removed;
    put(record, "target_guid", targetGuid);
    put(record, "emoji", emoji);
    return record;
}

}  // namespace olvex

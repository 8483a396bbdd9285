#include "frame/record.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace olvex {
namespace {

// Canonical decomposition, combining marks dropped, then full case folding: "Café" and "CAFE"
// both become "cafe". This is the reference; foldForSearch below gives the same result faster.
void appendFoldedByICU(std::string& out, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    stripped.foldCase(U_FOLD_CASE_DEFAULT);
    stripped.toUTF8String(out);
}

// The fold of one two-byte UTF-8 character (U+0080 to U+07FF), when it can be folded on its
// own: its decomposition starts with a starter and keeps no other combining character, so no
// canonical reordering can reach across it.
struct SmallFold {
    bool known = false;
    bool alone = false;
    std::string folded;
};

const SmallFold& smallFold(char32_t c) {
    // Filled on first use; the program searches on its main thread only.
    static SmallFold table[0x800];
    SmallFold& entry = table[c];
    if (entry.known) return entry;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    if (U_SUCCESS(status))
        decomposed = nfd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    bool alone = U_SUCCESS(status) && decomposed.length() > 0 &&
                 u_getCombiningClass(decomposed.char32At(0)) == 0;
    for (int32_t i = U16_LENGTH(decomposed.char32At(0)); alone && i < decomposed.length();) {
        UChar32 d = decomposed.char32At(i);
        alone = u_getCombiningClass(d) == 0 || u_charType(d) == U_NON_SPACING_MARK;
        i += U16_LENGTH(d);
    }
    entry.alone = alone;
    if (alone) {
        char utf8[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        appendFoldedByICU(entry.folded, std::string_view(utf8, 2));
    }
    entry.known = true;
    return entry;
}

constexpr uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t asciiWord(std::string_view text, size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    return word;
}

// Eight ASCII bytes lower-cased at once: a byte gets 0x20 added exactly when it is A to Z.
uint64_t lowerAsciiWord(uint64_t word) {
    const uint64_t atLeastA = word + 0x3F3F3F3F3F3F3F3FULL;  // high bit set from 'A' up
    const uint64_t pastZ = word + 0x2525252525252525ULL;     // high bit set from '[' up
    return word | ((atLeastA & ~pastZ & kHighBits) >> 2);
}

// The same fold as appendFoldedByICU (as UTF-8, where a substring match is a match of whole
// characters just as in UTF-16), split at characters that start with a starter (ASCII and
// most two-byte letters), where neither decomposition nor case folding looks across: those are
// folded from a table, and only the stretches between them go through ICU.
std::string foldForSearch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pending = std::string_view::npos;  // start of a stretch left for ICU
    auto flush = [&](size_t end) {
        if (pending != std::string_view::npos)
            appendFoldedByICU(out, text.substr(pending, end - pending));
        pending = std::string_view::npos;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (text.size() - i >= 8 && !(asciiWord(text, i) & kHighBits)) {
            flush(i);
            size_t end = i;
            while (text.size() - end >= 8 && !(asciiWord(text, end) & kHighBits)) end += 8;
            const size_t at = out.size();
            out.resize(at + (end - i));
            char* to = out.data() + at;
            for (size_t k = i; k < end; k += 8) {
                const uint64_t word = lowerAsciiWord(asciiWord(text, k));
                std::memcpy(to + (k - i), &word, 8);
            }
            i = end;
            continue;
        }
        if (c < 0x80) {
            flush(i);
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const char32_t cp = (static_cast<char32_t>(c & 0x1F) << 6) |
                                (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            const SmallFold& fold = smallFold(cp);
            if (fold.alone) {
                flush(i);
                out += fold.folded;
                i += 2;
                continue;
            }
        }
        if (pending == std::string_view::npos) pending = i;
        ++i;
    }
    flush(text.size());
    return out;
}

}  // namespace

std::string foldedForSearch(std::string_view text) { return foldForSearch(text); }

FoldedQuery::FoldedQuery(std::string_view query) : folded_(foldForSearch(query)) {}

bool FoldedQuery::foundIn(std::string_view text) const {
    if (folded_.empty()) return true;
    return foldForSearch(text).find(folded_) != std::string::npos;
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
    return FoldedQuery(needle).foundIn(haystack);
}

bool matches(const std::optional<std::string>& query,
             const std::vector<std::optional<std::string>>& fields) {
    if (!query || query->empty()) return true;
    FoldedQuery folded(*query);
    for (const auto& field : fields) {
        if (field && folded.foundIn(*field)) return true;
    }
    return false;
}

}  // namespace olvex

#include "frame/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace olvex {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

const uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

uint64_t wordAt(std::string_view text, size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    return word;
}

// The code point at `at`, moving `at` past it; negative for an ill-formed sequence, which is
// passed over up to the end of its maximal subpart (so each one counts once).
UChar32 nextCodePoint(std::string_view text, size_t& at) {
    const uint8_t* s = bytesOf(text);
    const size_t length = text.size();
    UChar32 c;
    U8_NEXT(s, at, length, c);
    return c;
}

// How far the text is well-formed UTF-8 from its start. Most text is ASCII: eight bytes are
// checked at a time while they are.
size_t wellFormedPrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= 8 && !(wordAt(text, i) & kHighBits)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t next = i;
        if (nextCodePoint(text, next) < 0) return i;
        i = next;
    }
    return i;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// A UTF-8 UText over the caller's bytes, closed when it goes out of scope.
class Utf8Text {
  public:
    explicit Utf8Text(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) {
            utext_close(text_);
            text_ = nullptr;
        }
    }
    ~Utf8Text() { utext_close(text_); }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    UText* get() const { return text_; }

  private:
    UText* text_ = nullptr;
};

// The user-perceived character (grapheme cluster) iterator, set on the text; absent when ICU
// cannot give one. Its rules are loaded once per thread; between calls it still points at the
// last text, which nothing reads. Offsets over a UTF-8 UText are bytes.
icu::BreakIterator* characterIterator(const Utf8Text& text) {
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    if (!iterator || !text.get()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    iterator->setText(text.get(), status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

// Canonical decomposition, combining marks dropped, then full case folding: "Café" and "CAFE"
// both become "cafe". This is the reference; foldForSearch below gives the same result faster.
void appendFoldedByICU(std::string& out, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = fromUtf8(text);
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
    std::atomic<bool> known = false;  // set once alone and folded are
    bool alone = false;
    std::string folded;
};

const SmallFold& smallFold(char32_t c) {
    // Filled on first use, by whichever thread comes first: searches fold on reader threads.
    static SmallFold table[0x800];
    static std::mutex filling;
    SmallFold& entry = table[c];
    if (entry.known.load(std::memory_order_acquire)) return entry;
    std::lock_guard lock(filling);
    if (entry.known.load(std::memory_order_relaxed)) return entry;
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
    entry.known.store(true, std::memory_order_release);
    return entry;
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
        if (text.size() - i >= 8 && !(wordAt(text, i) & kHighBits)) {
            flush(i);
            size_t end = i;
            while (text.size() - end >= 8 && !(wordAt(text, end) & kHighBits)) end += 8;
            const size_t at = out.size();
            out.resize(at + (end - i));
            char* to = out.data() + at;
            for (size_t k = i; k < end; k += 8) {
                const uint64_t word = lowerAsciiWord(wordAt(text, k));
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

std::string_view trimWhitespace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        const auto c = static_cast<unsigned char>(text[begin]);
        if (c < 0x80) {
            if (!isAsciiSpace(c)) break;
            ++begin;
            continue;
        }
        size_t next = begin;
        const UChar32 cp = nextCodePoint(text, next);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        begin = next;
    }
    size_t end = text.size();
    while (end > begin) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!isAsciiSpace(c)) break;
            --end;
            continue;
        }
        // A code point is at most four bytes: ICU steps back within them (with 32-bit offsets).
        const size_t from = end - std::min<size_t>(end - begin, 4);
        const uint8_t* s = bytesOf(text) + from;
        auto at = static_cast<int32_t>(end - from);
        UChar32 cp;
        U8_PREV(s, 0, at, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) break;
        end = from + static_cast<size_t>(at);
    }
    return text.substr(begin, end - begin);
}

std::string firstCharacters(std::string_view text, size_t count) {
    if (text.size() <= count) return std::string(text);  // never more characters than bytes
    const Utf8Text utf8(text);
    icu::BreakIterator* characters = characterIterator(utf8);
    if (!characters) return {};
    int32_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    return std::string(text.substr(0, static_cast<size_t>(end)));
}

std::pair<std::string, bool> truncateUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return {std::string(text), false};
    // The last character boundary at or before the budget; the iterator finds it from there
    // without walking the whole text.
    size_t cut = 0;
    const Utf8Text utf8(text);
    if (icu::BreakIterator* characters = characterIterator(utf8)) {
        // Back to the start of the code point that the budget ends in.
        size_t start = maxBytes;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto budget = static_cast<int32_t>(start);
        const int32_t boundary =
            characters->isBoundary(budget) ? budget : characters->preceding(budget);
        cut = boundary == icu::BreakIterator::DONE ? 0 : static_cast<size_t>(boundary);
    }
    return {std::string(text.substr(0, cut)), true};
}

bool isValidUtf8(std::string_view text) {
    return wellFormedPrefix(text) == text.size();
}

std::string repairUtf8(std::string_view text) {
    size_t i = wellFormedPrefix(text);
    std::string out(text.substr(0, i));
    while (i < text.size()) {
        const size_t start = i;
        if (nextCodePoint(text, i) < 0) {
            out += kReplacementCharacter;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

CodePoints::Iterator::Iterator(std::string_view text, size_t at) : text_(text), at_(at), next_(at) {
    ++*this;
}

CodePoints::Iterator& CodePoints::Iterator::operator++() {
    at_ = next_;
    if (at_ < text_.size()) {
        const UChar32 c = nextCodePoint(text_, next_);
        current_ = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    }
    return *this;
}

std::string toNFC(std::string_view text) {
    // Plain ASCII, as most titles are, is composed already: no need for two conversions.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString composed = nfc->normalize(fromUtf8(text), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    return composed.toUTF8String(out);
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    return unicode.toUTF8String(out);
}

std::string foldedForSearch(std::string_view text) {
    return foldForSearch(text);
}

FoldedQuery::FoldedQuery(std::string_view query) : folded_(foldForSearch(query)) {}

bool FoldedQuery::foundIn(std::string_view text) const {
    if (folded_.empty()) return true;
    return foldForSearch(text).find(folded_) != std::string::npos;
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

bool isNumericCharacter(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string numericCharacters(std::string_view text) {
    std::string digits;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const UChar32 c = nextCodePoint(text, i);
        if (c >= 0 && isNumericCharacter(static_cast<char32_t>(c))) {
            digits.append(text.substr(start, i - start));
        }
    }
    return digits;
}

}  // namespace olvex

#include "frame/record.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace olvex {
namespace {

// Canonical decomposition, combining marks dropped, then full case folding: "Café" and "CAFE"
// both become "cafe".
std::u16string foldForSearch(std::string_view text) {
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
    return std::u16string(stripped.getBuffer(), static_cast<size_t>(stripped.length()));
}

}  // namespace

FoldedQuery::FoldedQuery(std::string_view query) : folded_(foldForSearch(query)) {}

bool FoldedQuery::foundIn(std::string_view text) const {
    if (folded_.empty()) return true;
    return foldForSearch(text).find(folded_) != std::u16string::npos;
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

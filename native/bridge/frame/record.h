#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frame/json.h"

namespace olvex {

// The one way optional values enter a record: an absent value or an empty text leaves the key
// out. Anything else, false, 0 and empty arrays included, is stored.
template <class T>
void put(Json& record, const std::string& key, const std::optional<T>& value) {
    if (!value) return;
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if (std::string_view(*value).empty()) return;
    }
    record[key] = *value;
}

// The text with canonical decomposition, combining marks dropped and full case folding, the
// form in which texts are compared without regard to case and diacritics ("Café" is "cafe").
std::string foldedForSearch(std::string_view text);

// A query folded once (case and diacritics removed), to be looked for in many texts.
class FoldedQuery {
public:
    explicit FoldedQuery(std::string_view query);
    // True when the text contains the query, compared without regard to case and diacritics.
    bool foundIn(std::string_view text) const;
    bool empty() const { return folded_.empty(); }

private:
    std::string folded_;  // UTF-8
};

// True when `haystack` contains `needle`, compared without regard to letter case and
// diacritics (cafe finds Café, MEET finds meeting). An empty needle is always found.
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// The --query filter: true for an absent or empty query; otherwise true when some present field
// contains the whole query (see above); absent fields are skipped.
bool matches(const std::optional<std::string>& query,
             const std::vector<std::optional<std::string>>& fields);

}  // namespace olvex

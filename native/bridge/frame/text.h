#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Unicode text as the Mac's frameworks treat it, over ICU. Every function takes and gives UTF-8.
namespace olvex {

// The text without leading and trailing white space and line breaks (Unicode's White_Space, not
// only ASCII's: no-break space, U+2028, the ideographic space, ...).
std::string_view trimWhitespace(std::string_view text);

// At most the first `count` user-perceived characters (extended grapheme clusters).
std::string firstCharacters(std::string_view text, size_t count);

// The longest prefix of whole user-perceived characters within maxBytes of UTF-8, and whether
// anything was cut.
std::pair<std::string, bool> truncateUtf8(std::string_view text, size_t maxBytes);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with each ill-formed sequence (each maximal subpart of one) replaced by one U+FFFD.
std::string repairUtf8(std::string_view text);

// The code points of a UTF-8 text in order; an ill-formed sequence reads as U+FFFD.
class CodePoints {
  public:
    explicit CodePoints(std::string_view text) : text_(text) {}

    class Iterator {
      public:
        Iterator(std::string_view text, size_t at);
        char32_t operator*() const { return current_; }
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

      private:
        std::string_view text_;
        size_t at_;    // where the current code point starts
        size_t next_;  // where the one after it starts
        char32_t current_ = 0;
    };

    Iterator begin() const { return {text_, 0}; }
    Iterator end() const { return {text_, text_.size()}; }

  private:
    std::string_view text_;
};

// Canonical composition (NFC), so that canonically equivalent texts compare and sort alike.
std::string toNFC(std::string_view text);

// Lower-cased by Unicode's rules, in no particular language.
std::string lowercased(std::string_view text);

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
    std::string folded_;
};

// The --query filter: true for an absent or empty query; otherwise true when some present field
// contains the whole query without regard to case and diacritics (cafe finds Café,
// MEET finds meeting); absent fields are skipped.
bool matches(const std::optional<std::string>& query,
             const std::vector<std::optional<std::string>>& fields);

// True for the characters Unicode classes as numbers (decimal digits, letter and other
// numbers), not only the ASCII digits.
bool isNumericCharacter(char32_t c);

// The numeric characters of the text, in order, as written (ill-formed bytes are dropped).
std::string numericCharacters(std::string_view text);

}  // namespace olvex

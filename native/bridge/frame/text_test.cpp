#include "frame/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace olvex {
namespace {

TEST(TrimWhitespace, RemovesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"\u00A0 \t hi there \n\u2029", "hi there"},
        {" \n ", ""},
        {"", ""},
        {"\v\f\r x\r\n", "x"},
        // Every other White_Space character, from both ends.
        {"\u0085\u1680\u2000\u200A\u2028\u202F\u205F\u3000x\u3000\u205F\u202F\u2028\u200A\u1680",
         "x"},
        {"a \u00A0 b", "a \u00A0 b"},          // white space inside stays
        {"\u200Bx\u180E", "\u200Bx\u180E"},    // zero-width and Mongolian vowel separators are not
        {" \xC2 ", "\xC2"},                    // an ill-formed byte ends the trim
        {"x\xE2\xC2\xA0", "x\xE2"},            // a lead byte before a no-break space
        {"\x80\xA0", "\x80\xA0"},              // trail bytes on their own
        {"\xE3\x80\x80\xE3\x80", "\xE3\x80"},  // an ideographic space cut short
    };
    for (const auto& c : cases) EXPECT_EQ(trimWhitespace(c.text), c.expected) << c.text;

    const std::string padded = "  in place ";
    const std::string_view trimmed = trimWhitespace(padded);
    EXPECT_EQ(trimmed.data(), padded.data() + 2);  // a view of the text, not a copy
}

TEST(FirstCharacters, CountsUserPerceivedCharacters) {
    EXPECT_EQ(firstCharacters(std::string(500, 'z'), 160), std::string(160, 'z'));
    EXPECT_EQ(firstCharacters(std::string(161, 'x'), 160), std::string(160, 'x'));
    EXPECT_EQ(firstCharacters("short", 160), "short");
    // A family emoji and an e with a combining accent are one character each.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    std::string many;
    for (int i = 0; i < 200; ++i) many += family;
    std::string expected;
    for (int i = 0; i < 160; ++i) expected += family;
    EXPECT_EQ(firstCharacters(many, 160), expected);
    EXPECT_EQ(firstCharacters("e\u0301e\u0301e\u0301", 2), "e\u0301e\u0301");
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "e\xCC\x81";
    EXPECT_EQ(firstCharacters(accented, 160).size(), 160u * 3);
    EXPECT_EQ(firstCharacters("\r\nab", 1), "\r\n");
    EXPECT_EQ(firstCharacters("abc", 0), "");
}

TEST(TruncateUtf8, CutsOnlyBetweenWholeCharacters) {
    struct Case {
        const char* label;
        std::string text;
        size_t maxBytes;
        std::string expected;
        bool cut;
    };
    const std::string family =
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl, 11 bytes
    const std::string eAcute = "e\xCC\x81";              // e + combining acute
    const std::vector<Case> cases = {
        {"two-byte character would overflow",
         "a\xC3\xA9"
         "b",
         2, "a", true},
        {"exactly the budget",
         "a\xC3\xA9"
         "b",
         4,
         "a\xC3\xA9"
         "b",
         false},
        {"under the budget", "abc", 10, "abc", false},
        {"emoji sequence dropped whole", "ok" + family, 12, "ok", true},
        {"emoji sequence kept whole", "ok" + family + "!", 13, "ok" + family, true},
        {"combining mark stays with its letter", eAcute + eAcute, 4, eAcute, true},
        {"nothing fits", family, 3, "", true},
    };
    for (const auto& c : cases) {
        auto [text, cut] = truncateUtf8(c.text, c.maxBytes);
        EXPECT_EQ(text, c.expected) << c.label;
        EXPECT_EQ(cut, c.cut) << c.label;
    }
}

TEST(TruncateUtf8, CutsAtTheLastCharacterBoundaryForEveryBudget) {
    // Flags, a ZWJ family, Hangul jamo, combining marks, CR LF and a four-byte letter.
    const std::string text =
        "a\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
        "b\xF0\x9F\x91\xA9\xE2\x80\x8D"
        "\xF0\x9F\x91\xA7\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"
        "e\xCC\x81\xCC\xA3"
        "\r\n\xF0\x90\x90\x80z";
    // Boundaries as a walk from the start sees them.
    std::vector<size_t> boundaries;
    for (size_t k = 0; boundaries.empty() || boundaries.back() < text.size(); ++k) {
        boundaries.push_back(firstCharacters(text, k).size());
    }
    for (size_t budget = 0; budget < text.size(); ++budget) {
        size_t expected = 0;
        for (size_t b : boundaries) {
            if (b <= budget) expected = b;
        }
        auto [cut, truncated] = truncateUtf8(text, budget);
        EXPECT_EQ(cut, text.substr(0, expected)) << budget;
        EXPECT_TRUE(truncated);
    }
}

TEST(IsValidUtf8, AcceptsOnlyShortestFormsOfScalarValues) {
    struct Case {
        const char* label;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"every length", "a\u00E9\u2615\U0001F600", true},
        {"highest scalar value", "\xF4\x8F\xBF\xBF", true},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"NUL", std::string("a\0b", 3), true},
        {"lone trail byte", "\x80", false},
        {"byte that never starts a sequence", "a\xFF", false},
        {"truncated at the end", "\xC3", false},
        {"trail byte missing", "a\xC3\x28", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.label;

    // Eight ASCII bytes are checked at once: a bad byte is found at any place around them.
    for (size_t at = 0; at <= 17; ++at) {
        const std::string before(at, 'a'), after(20 - at, 'b');
        EXPECT_FALSE(isValidUtf8(before + "\xFF" + after)) << at;
        EXPECT_FALSE(isValidUtf8(before + "\xE2\x82")) << at;
        EXPECT_TRUE(isValidUtf8(before + "\u00E9" + after)) << at;
    }
}

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpartWithOneReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* label;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"well-formed text is unchanged", "Caf\u00E9 \u2615 \U0001F600 \uFFFD",
         "Caf\u00E9 \u2615 \U0001F600 \uFFFD"},
        {"byte that never starts a sequence",
         "a\xFF"
         "b",
         "a" + r + "b"},
        {"truncated at the end", "\xC3", r},
        {"truncated three-byte sequence",
         "\xE2\x82"
         "x",
         r + "x"},
        {"truncated four-byte sequence",
         "\xF0\x9F\x98"
         "!",
         r + "!"},
        {"surrogate, byte by byte", "\xED\xA0\x80", r + r + r},
        {"overlong form of /", "\xC0\xAF", r + r},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"after a long ASCII run", "abcdefghijklmnop\x80q\xC3\xA9",
         "abcdefghijklmnop" + r + "q\u00E9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(repairUtf8(c.text), c.expected) << c.label;
        EXPECT_TRUE(isValidUtf8(repairUtf8(c.text))) << c.label;
    }
}

TEST(CodePoints, ReadsScalarValuesAndIllFormedSequencesAsReplacements) {
    auto all = [](std::string_view text) {
        std::u32string out;
        for (char32_t c : CodePoints(text)) out += c;
        return out;
    };
    EXPECT_EQ(all(""), U"");
    EXPECT_EQ(all("a\u00E9\u2615\U0001F600"), U"a\u00E9\u2615\U0001F600");
    EXPECT_EQ(all("a\xF0\x9F\x98"
                  "b"),
              U"a\uFFFDb");
    EXPECT_EQ(all("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
}

TEST(ToNFC, ComposesCanonicallyEquivalentTexts) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"Cafe\u0301", "Caf\u00E9"},
        {"A\u0308", "\u00C4"},
        {"a\u0302\u0323", "\u1EAD"},  // marks reordered, then composed
        {"\u212B", "\u00C5"},         // the Angstrom sign is the letter
        {"\u1100\u1161", "\uAC00"},   // Hangul jamo
        {"Zoo", "Zoo"},               // case is kept
        {"\uFB01", "\uFB01"},         // compatibility forms are kept
    };
    for (const auto& c : cases) EXPECT_EQ(toNFC(c.text), c.expected) << c.text;
}

TEST(Lowercased, LowerCasesInNoParticularLanguage) {
    EXPECT_EQ(lowercased("John.Appleseed@Example.COM"), "john.appleseed@example.com");
    EXPECT_EQ(lowercased("\u00C9COLE \u03A3\u0391\u03A3"), "\u00E9cole \u03C3\u03B1\u03C2");
    EXPECT_EQ(lowercased("I"), "i");  // not the Turkish dotless i
    EXPECT_EQ(lowercased("Stra\u00DFe"), "stra\u00DFe");
}

TEST(FoldedForSearch, DropsCaseAndDiacriticsOnEveryPath) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"CAF\u00C9 au LAIT, S'IL VOUS PLA\u00CET", "cafe au lait, s'il vous plait"},
        {"\u00C5NGSTR\u00D6M-\u00C9TUDE", "angstrom-etude"},
        {"Stra\u00DFe", "strasse"},
        {"\u0130stanbul", "istanbul"},
        {"\u039F\u0394\u038C\u03A3", "\u03BF\u03B4\u03BF\u03C3"},
        {"\u0424\u0401\u0414\u041E\u0420", "\u0444\u0435\u0434\u043E\u0440"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldedForSearch(c.text), c.expected) << c.text;
}

TEST(FoldedForSearch, FoldsAlikeOnSeveralThreadsAtOnce) {
    // Every two-byte character, folded first by several threads together (search readers do),
    // must come out as one thread alone folds it afterwards.
    std::string text;
    for (char32_t c = 0x80; c < 0x800; ++c) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::vector<std::string> folded(8);
    std::vector<std::thread> threads;
    for (auto& out : folded) threads.emplace_back([&text, &out] { out = foldedForSearch(text); });
    for (auto& t : threads) t.join();
    const std::string alone = foldedForSearch(text);
    for (const auto& out : folded) EXPECT_EQ(out, alone);
}

TEST(Matches, IgnoresCaseAndDiacritics) {
    struct Case {
        std::optional<std::string> query;
        std::vector<std::optional<std::string>> fields;
        bool expected;
    };
    const Case cases[] = {
        {std::nullopt, {std::nullopt}, true},
        {"", {}, true},
        {"cafe", {"Le Café"}, true},
        {"CAFÉ", {"cafe au lait"}, true},
        {"MEET", {std::nullopt, "weekly meeting"}, true},
        {"Straße", {"STRASSE"}, true},             // full case folding
        {"team lunch", {"team", "lunch"}, false},  // the query is not split into words
        {"x", {std::nullopt, std::nullopt}, false},
        {"ö", {"Zoe"}, true},
        // Letters folded from the table next to marks, emoji and other scripts, which ICU folds.
        {"CAFE\u0301 AU", {"un café au lait"}, true},
        {"café", {"CAFE\u0301\u0323"}, true},
        {"ΣΑΣ", {"σας"}, true},
        {"ǆ", {"Ǆungla"}, true},
        {"k", {"\u212A"}, true},  // Kelvin sign
        {"ﬁx", {"FIX"}, true},
        {"ab", {"a\u05B0b"}, true},  // a Hebrew point between ASCII letters is dropped
        {"a😀ä", {"A😀A"}, true},
        {"a\xC3", {"A\xC3"}, true},  // ill-formed bytes fold the same on both sides
        {"x", {"\xC3\xA9\xE2\x82"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches(c.query, c.fields), c.expected) << c.query.value_or("(absent)");
    }
}

TEST(NumericCharacters, KeepsEveryCharacterUnicodeCallsANumber) {
    struct Case {
        char32_t c;
        bool numeric;
    };
    const Case cases[] = {
        {U'0', true},       {U'9', true},      {U'a', false},
        {U'-', false},      {U'\u0663', true},  // Arabic-Indic three
        {U'\uFF10', true},                      // fullwidth zero
        {U'\u216B', true},                      // Roman numeral twelve, a letter number
        {U'\u00BD', true},                      // one half, an other number
        {U'\u00B2', true},                      // superscript two
        {U'\u4E09', false},                     // the Han three is a letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNumericCharacter(c.c), c.numeric) << static_cast<uint32_t>(c.c);
    }
    EXPECT_EQ(numericCharacters("+1 (415) \u0665\u0665\u0665-0100\xFF\u00BD"),
              "1415\u0665\u0665\u06650100\u00BD");
    EXPECT_EQ(numericCharacters("no digits"), "");
}

}  // namespace
}  // namespace olvex

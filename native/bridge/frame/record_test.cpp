#include "frame/record.h"

#include <gtest/gtest.h>

namespace olvex {
namespace {

TEST(Put, LeavesOutAbsentValuesAndEmptyTextsOnly) {
    Json record = Json::object();
    put(record, "absent", std::optional<std::string>());
    put(record, "empty", std::optional<std::string>(""));
    put(record, "text", std::optional<std::string>("x"));
    put(record, "false", std::optional<bool>(false));
    put(record, "zero", std::optional<int64_t>(0));
    put(record, "list", std::optional<Json>(Json::array()));
    EXPECT_EQ(toJsonText(record), R"({"false":false,"list":[],"text":"x","zero":0})");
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

}  // namespace
}  // namespace olvex

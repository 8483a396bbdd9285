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
        {"Straße", {"STRASSE"}, true},  // full case folding
        {"team lunch", {"team", "lunch"}, false},  // the query is not split into words
        {"x", {std::nullopt, std::nullopt}, false},
        {"ö", {"Zoe"}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches(c.query, c.fields), c.expected) << c.query.value_or("(absent)");
    }
}

}  // namespace
}  // namespace olvex

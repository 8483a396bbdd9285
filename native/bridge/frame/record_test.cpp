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

}  // namespace
}  // namespace olvex

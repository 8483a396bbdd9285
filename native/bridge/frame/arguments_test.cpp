#include "frame/arguments.h"

#include <gtest/gtest.h>

#include "frame/failure.h"
#include "frame/testing/failure_of.h"

namespace olvex {
namespace {

// The message of the usage failure that `f` throws, or "(no failure)".
using testing::usageMessage;

Arguments parse(std::vector<std::string> words) { return Arguments::parse(words); }

TEST(ArgumentsParser, ReadsOptionsInBothFormsSwitchesAndPositionalWords) {
    Arguments joined = parse({"calendar", "create", "--title=Lunch", "--note=a=b", "--url="});
    Arguments split = parse({"calendar", "create", "--title", "Lunch", "--note", "a=b", "--url", ""});
    EXPECT_EQ(joined.options, split.options);
    EXPECT_EQ(joined.value("note"), "a=b");
    EXPECT_EQ(joined.value("url"), "");  // present, empty
    EXPECT_EQ(joined.value("missing"), std::nullopt);

    Arguments a = parse({"reminders", "list", "--completed", "yes", "--completed", "--", "-x",
                         "--title", "--start", "--calendar", "a", "--calendar", "b"});
    EXPECT_EQ(a.flags, std::set<std::string>{"completed"});
    EXPECT_EQ(a.positional, (std::vector<std::string>{"reminders", "list", "yes", "--", "-x"}));
    EXPECT_EQ(a.value("title"), "--start");
    EXPECT_EQ(a.values("calendar"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.value("calendar"), "b");
}

TEST(ArgumentsParser, RejectsSwitchValuesAndMissingValues) {
    EXPECT_EQ(usageMessage([] { parse({"--completed=yes"}); }), "--completed takes no value.");
    EXPECT_EQ(usageMessage([] { parse({"notes", "list", "--title"}); }), "--title needs a value.");
    EXPECT_EQ(usageMessage([] { parse({"--head="}); }), "--head takes no value.");
}

TEST(WholeNumber, AcceptsSignedDigitsThatFitInt64) {
    EXPECT_EQ(parseWholeNumber("+7"), 7);
    EXPECT_EQ(parseWholeNumber("-0"), 0);
    EXPECT_EQ(parseWholeNumber("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseWholeNumber("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"", "+", "-", "7.0", " 7", "7 ", "9223372036854775808", "1e3", "٣"}) {
        EXPECT_EQ(parseWholeNumber(bad), std::nullopt) << bad;
    }
}

TEST(ArgumentsAccessors, RequiredSubjectAndLimit) {
    EXPECT_EQ(usageMessage([] { parse({"--title", ""}).required("title"); }),
              "--title is required.");
    EXPECT_EQ(parse({"--title", "x"}).required("title"), "x");

    const char* noteId = "Give one note id after the command, in quotes.";
    EXPECT_EQ(usageMessage([] { parse({"notes", "get"}).subject("note id"); }), noteId);
    EXPECT_EQ(usageMessage([] { parse({"notes", "get", ""}).subject("note id"); }), noteId);
    EXPECT_EQ(usageMessage([] { parse({"notes", "get", "a", "b"}).subject("note id"); }), noteId);
    EXPECT_EQ(parse({"notes", "get", "x-coredata://1"}).subject("note id"), "x-coredata://1");

    EXPECT_EQ(parse({}).limit(50, 500), 50);
    EXPECT_EQ(parse({"--limit", "+7"}).limit(50, 500), 7);
    EXPECT_EQ(parse({"--limit", "500"}).limit(50, 500), 500);
    for (const char* bad : {"0", "501", "ten", "", "-3"}) {
        EXPECT_EQ(usageMessage([&] { parse({"--limit", bad}).limit(50, 500); }),
                  "--limit is a whole number from 1 to 500.")
            << bad;
    }
}

}  // namespace
}  // namespace olvex

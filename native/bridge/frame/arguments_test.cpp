#include "frame/arguments.h"

#include <gtest/gtest.h>

#include "frame/commands.h"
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

TEST(ArgumentsAllow, NamesTheFirstOffenderAndListsOptionsInTableOrder) {
    const auto& table = COMMANDS;
    EXPECT_EQ(usageMessage([&] {
                  parse({"calendar", "events", "--completed", "--zebra", "1"})
                      .allow(table.at("calendar").at("events"));
              }),
              "This command does not take --completed. It takes: --from, --to, --calendar, "
              "--query, --limit.");
    EXPECT_EQ(usageMessage([&] {
                  parse({"calendar", "list", "--limit", "3"}).allow(table.at("calendar").at("list"));
              }),
              "This command does not take --limit. It takes: none.");
    EXPECT_EQ(usageMessage([&] {
                  parse({"notes", "list", "--limit", "3", "--folder", "f"})
                      .allow(table.at("notes").at("list"));
              }),
              "(no failure)");
}

struct CheckCase {
    std::vector<std::string> words;
    std::string expected;  // the usage message, or "(no failure)"
};

TEST(CheckValues, RunsEveryCheckInOrder) {
    const CheckCase cases[] = {
        // subject descriptions
        {{"contacts", "search"}, "Give one name, email or phone number after the command, in quotes."},
        {{"messages", "search"}, "Give one search query after the command, in quotes."},
        {{"messages", "read"}, "Give one chat id after the command, in quotes."},
        {{"notes", "append", "", "--body", "x"}, "Give one note id after the command, in quotes."},
        {{"calendar", "get"}, "Give one id after the command, in quotes."},
        {{"reminders", "complete"}, "Give one id after the command, in quotes."},
        // required values, title first
        {{"calendar", "create", "--start", "2026-11-18"}, "--title is required."},
        {{"calendar", "create", "--title", "x"}, "--start is required."},
        {{"notes", "create", "--title", "x"}, "--body is required."},
        {{"notes", "update", "n", "--title", "x"}, "--body is required."},
        {{"reminders", "create", "--title", "x"}, "(no failure)"},
        // the subject check comes before the required values
        {{"notes", "append", "--body", ""}, "Give one note id after the command, in quotes."},
        // note format
        {{"notes", "create", "--title", "t", "--body", "b", "--format", "HTML"},
         "--format is plain or html."},
        {{"notes", "create", "--title", "t", "--body", "b", "--format", "html"}, "(no failure)"},
        // sending
        {{"messages", "send", "--to", "a", "--chat", "c", "--body", "b"},
         "Provide exactly one of --to or --chat."},
        {{"messages", "send", "--body", "b"}, "Provide exactly one of --to or --chat."},
        {{"messages", "send", "--to", "", "--chat", "c", "--body", "b"}, "(no failure)"},
        {{"messages", "send", "--to", "a"}, "--body is required."},
        {{"messages", "send", "--to", "a", "--body", "b", "--service", "SMS"},
         "--service is imessage or sms."},
        {{"messages", "send", "--chat", "c", "--body", "b", "--service", "sms"},
         "Use --service only with --to, not --chat."},
        {{"messages", "send", "--chat", "c", "--body", "b", "--service", "x"},
         "--service is imessage or sms."},
        {{"messages", "send", "--to", "+15550100", "--body", "b"}, "(no failure)"},
        // paging and new messages
        {{"messages", "read", "c", "--before-rowid", "0"}, "--before-rowid must be a positive integer."},
        {{"messages", "read", "c", "--before-rowid", "1.5"}, "--before-rowid must be a positive integer."},
        {{"messages", "read", "c", "--before-rowid", "+12"}, "(no failure)"},
        {{"messages", "since", "--head", "--rowid", "3"}, "Use either --head or --rowid, not both."},
        {{"messages", "since"}, "Give either --head or --rowid N."},
        {{"messages", "since", "--rowid", "-1"}, "--rowid must be a non-negative integer."},
        {{"messages", "since", "--rowid", "0"}, "(no failure)"},
        {{"messages", "since", "--head", "--limit", "5"}, "(no failure)"},
        // times: an empty --due clears, an empty --start does not
        {{"reminders", "update", "r", "--due", ""}, "(no failure)"},
        {{"calendar", "update", "e", "--start", ""},
         "--start \"\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or 2026-11-18T09:30:00+01:00."},
        {{"messages", "send", "--to", "tomorrow", "--body", "b"}, "(no failure)"},
        {{"messages", "search", "q", "--to", "tomorrow"},
         "--to \"tomorrow\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or 2026-11-18T09:30:00+01:00."},
        {{"calendar", "events", "--to", "x", "--from", "y"},
         "--from \"y\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or 2026-11-18T09:30:00+01:00."},
        // limits per command
        {{"calendar", "events", "--limit", "501"}, "--limit is a whole number from 1 to 500."},
        {{"contacts", "search", "q", "--limit", "101"}, "--limit is a whole number from 1 to 100."},
        {{"messages", "chats", "--limit", "101"}, "--limit is a whole number from 1 to 100."},
        {{"notes", "list", "--limit", "201"}, "--limit is a whole number from 1 to 200."},
        {{"messages", "since", "--head", "--limit", "200"}, "(no failure)"},
        // remaining validators, only when present
        {{"calendar", "create", "--title", "t", "--start", "2026-11-18", "--repeat", "Weekly"},
         "--repeat is daily, weekly, monthly or yearly."},
        {{"calendar", "delete", "e", "--span", "This"}, "--span is this or future."},
        {{"reminders", "create", "--title", "t", "--priority", "High"},
         "--priority is none, low, medium or high."},
        {{"reminders", "update", "r", "--url", ""}, "(no failure)"},
        {{"reminders", "update", "r", "--url", "example.com"},
         "--url needs a full link, such as https://example.com/agenda."},
        {{"calendar", "create", "--title", "t", "--start", "2026-11-18", "--alert", "fifteen"},
         "--alert is minutes before the start, from 0 to 40320 (4 weeks)."},
    };
    for (const auto& c : cases) {
        Arguments args = Arguments::parse(c.words);
        std::string app = args.positional.size() > 0 ? args.positional[0] : "";
        std::string verb = args.positional.size() > 1 ? args.positional[1] : "";
        EXPECT_EQ(usageMessage([&] { checkValues(app, verb, args); }), c.expected)
            << ::testing::PrintToString(c.words);
    }
}

}  // namespace
}  // namespace olvex

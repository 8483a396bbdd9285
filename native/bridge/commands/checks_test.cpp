#include "commands/checks.h"

#include <gtest/gtest.h>

#include "commands/commands.h"
#include "frame/arguments.h"
#include "frame/failure.h"
#include "frame/testing/failure_of.h"

namespace olvex {
namespace {

// The message of the usage failure that `f` throws, or "(no failure)".
using testing::usageMessage;

Arguments parse(std::vector<std::string> words) {
    return Arguments::parse(words);
}

TEST(ArgumentsAllow, NamesTheFirstOffenderAndListsOptionsInTableOrder) {
    const auto& table = COMMANDS;
    EXPECT_EQ(usageMessage([&] {
                  parse({"calendar", "events", "--completed", "--zebra", "1"})
                      .allow(table.at("calendar").at("events"));
              }),
              "This command does not take --completed. It takes: --from, --to, --calendar, "
              "--query, --limit.");
    EXPECT_EQ(
        usageMessage([&] {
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
        {{"contacts", "search"},
         "Give one name, email or phone number after the command, in quotes."},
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
        {{"messages", "read", "c", "--before-rowid", "0"},
         "--before-rowid must be a positive integer."},
        {{"messages", "read", "c", "--before-rowid", "1.5"},
         "--before-rowid must be a positive integer."},
        {{"messages", "read", "c", "--before-rowid", "+12"}, "(no failure)"},
        {{"messages", "since", "--head", "--rowid", "3"},
         "Use either --head or --rowid, not both."},
        {{"messages", "since"}, "Give either --head or --rowid N."},
        {{"messages", "since", "--rowid", "-1"}, "--rowid must be a non-negative integer."},
        {{"messages", "since", "--rowid", "0"}, "(no failure)"},
        {{"messages", "since", "--head", "--limit", "5"}, "(no failure)"},
        // times: an empty --due clears, an empty --start does not
        {{"reminders", "update", "r", "--due", ""}, "(no failure)"},
        {{"calendar", "update", "e", "--start", ""},
         "--start \"\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
         "2026-11-18T09:30:00+01:00."},
        {{"messages", "send", "--to", "tomorrow", "--body", "b"}, "(no failure)"},
        {{"messages", "search", "q", "--to", "tomorrow"},
         "--to \"tomorrow\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
         "2026-11-18T09:30:00+01:00."},
        {{"calendar", "events", "--to", "x", "--from", "y"},
         "--from \"y\" is not a time. Use 2026-11-18, 2026-11-18T09:30 or "
         "2026-11-18T09:30:00+01:00."},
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

// The usage text as the program has always printed it; the table's lines must add up to it.
TEST(UsageText, IsMadeOfTheTableLinesInOrder) {
    const std::string expected =
        std::string("olvex-apple 1") +
        ": Calendar, Reminders, Contacts, Notes and Messages on this Mac, as JSON.\n"
        "\n"
        "  olvex-apple status\n"
        "  olvex-apple mcp [--modes SPEC]\n"
        "  olvex-apple calendar list\n"
        "  olvex-apple calendar events [--from WHEN] [--to WHEN] [--calendar ID]... [--query TEXT] "
        "[--limit N]\n"
        "  olvex-apple calendar get ID\n"
        "  olvex-apple calendar create --title TEXT --start WHEN [--end WHEN] [--all-day] "
        "[--calendar ID]\n"
        "                              [--location TEXT] [--notes TEXT] [--url URL] [--repeat "
        "RULE] [--alert MINUTES]\n"
        "  olvex-apple calendar update ID [--title --start --end --location --notes --url "
        "--calendar] [--span this|future]\n"
        "  olvex-apple calendar delete ID [--span this|future]\n"
        "  olvex-apple reminders lists\n"
        "  olvex-apple reminders list [--list ID] [--completed] [--due-before WHEN] [--query TEXT] "
        "[--limit N]\n"
        "  olvex-apple reminders get ID\n"
        "  olvex-apple reminders create --title TEXT [--due WHEN] [--list ID] [--notes TEXT] "
        "[--priority LEVEL]\n"
        "                               [--url URL] [--repeat RULE]\n"
        "  olvex-apple reminders update ID [--title --due --list --notes --priority --url]\n"
        "  olvex-apple reminders complete ID [--undo]\n"
        "  olvex-apple reminders delete ID\n"
        "  olvex-apple contacts search QUERY [--limit N]\n"
        "  olvex-apple contacts get ID\n"
        "  olvex-apple notes folders\n"
        "  olvex-apple notes list [--folder ID] [--query TEXT] [--limit N]\n"
        "  olvex-apple notes get ID\n"
        "  olvex-apple notes create --title TEXT --body TEXT [--folder ID] [--format plain|html]\n"
        "  olvex-apple notes append ID --body TEXT [--format plain|html]\n"
        "  olvex-apple notes update ID [--title TEXT] --body TEXT [--format plain|html]\n"
        "  olvex-apple messages chats [--query TEXT] [--limit N]\n"
        "  olvex-apple messages read CHAT_ID [--before WHEN] [--before-rowid N] [--limit N]\n"
        "  olvex-apple messages search QUERY [--chat CHAT_ID] [--from WHEN] [--to WHEN] [--limit "
        "N]\n"
        "  olvex-apple messages since --rowid N [--limit N] [--include-self]\n"
        "  olvex-apple messages since --head\n"
        "  olvex-apple messages send --to RECIPIENT --body TEXT [--service imessage|sms]\n"
        "  olvex-apple messages send --chat CHAT_ID --body TEXT\n"
        "\n"
        "WHEN is 2026-11-18 (a day), 2026-11-18T09:30 (this Mac's time zone) or "
        "2026-11-18T09:30:00+01:00.\n"
        "RULE is daily, weekly, monthly or yearly. LEVEL is none, low, medium or high.\n"
        "SPEC is a JSON object or comma-separated pairs "
        "(calendar=act,reminders=act,contacts=read,notes=off,messages=off).\n"
        "Any command also accepts --modes SPEC. An empty value clears a field on update: "
        "--location \"\" or --due \"\".";
    EXPECT_EQ(USAGE, expected);
}

TEST(ModeCheck, ReadOnlyCommands) {
    const std::pair<const char*, const char*> readers[] = {
        {"calendar", "list"},   {"calendar", "events"}, {"calendar", "get"},
        {"reminders", "lists"}, {"reminders", "list"},  {"reminders", "get"},
        {"contacts", "search"}, {"contacts", "get"},    {"notes", "folders"},
        {"notes", "list"},      {"notes", "get"},       {"messages", "chats"},
        {"messages", "read"},   {"messages", "search"}, {"messages", "since"}};
    for (const auto& [app, verb] : readers) EXPECT_TRUE(isReadOnlyCommand(app, verb)) << verb;
    const std::pair<const char*, const char*> writers[] = {
        {"calendar", "create"},    {"calendar", "update"}, {"calendar", "delete"},
        {"reminders", "complete"}, {"notes", "append"},    {"messages", "send"},
        {"mail", "list"}};
    for (const auto& [app, verb] : writers) EXPECT_FALSE(isReadOnlyCommand(app, verb)) << verb;
}

}  // namespace
}  // namespace olvex

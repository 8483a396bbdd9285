// Two accounts that name their collections alike, as vdirsyncer copies them from two servers:
// every id names one collection or one copy of an item, from the command line and the tool
// server alike; a bare folder name still works where it names one collection.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "harness.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    return fileText(path.string());
}

void put(const fs::path& path, const std::string& text) {
    writeFileText(path.string(), text);
}

// One meeting on the organiser's and the attendee's calendar: one UID, two accounts.
const std::string kInvitation =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Server//EN\r\nBEGIN:VEVENT\r\nUID:invite-1\r\n"
    "DTSTAMP:20261101T080000Z\r\nDTSTART:20261118T100000Z\r\nDTEND:20261118T110000Z\r\n"
    "SUMMARY:Kick-off\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

const std::vector<std::string> kAccounts = {"Exchange", "Google"};

class AccountsTest : public ::testing::Test {
  protected:
    AccountsTest() {
        for (const auto& account : kAccounts) {
            for (const char* name : {"calendar", "personal"}) {
                put(calendars() / account / name / "displayname", name);
            }
            put(reminders() / account / "tasks" / "displayname", "Tasks");
            put(calendars() / account / "calendar" / "invite-1.ics", kInvitation);
        }
    }

    fs::path calendars() const { return home_ / "Library/Calendars"; }
    fs::path reminders() const { return home_ / "Library/Reminders"; }

    Outcome olvex(const std::vector<std::string>& words, const std::string& input = "") {
        return run(words, {.home = home_.string(), .input = input});
    }
    nlohmann::json apple(const std::vector<std::string>& words) {
        auto outcome = olvex(words);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.status == 0 ? outcome.outJson() : nlohmann::json::object();
    }
    void expectUsage(const std::vector<std::string>& words, const std::string& message) {
        auto outcome = olvex(words);
        EXPECT_EQ(outcome.status, 1) << outcome.out;
        if (outcome.status == 1) {
            EXPECT_EQ(outcome.errJson(),
                      (nlohmann::json{{"error", "usage"}, {"message", message}}));
        }
    }
    std::vector<std::string> eventIds(const std::vector<std::string>& options) {
        std::vector<std::string> words = {"calendar",   "events", "--from",
                                          "2026-11-16", "--to",   "2026-11-22"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<std::string> ids;
        const auto listing = apple(words);
        for (const auto& e : listing["events"]) ids.push_back(e["id"]);
        return ids;
    }

    fs::path home_ = fs::path(scratchDirectory("accounts")) / "home";
};

TEST_F(AccountsTest, EveryCollectionHasAnIdOfItsOwnAndOneDefault) {
    std::set<std::string> ids;
    int defaults = 0;
    for (const auto& c : apple({"calendar", "list"})) {
        ids.insert(c["id"].get<std::string>());
        defaults += c["default"].get<bool>();
    }
    EXPECT_EQ(ids, (std::set<std::string>{"Exchange/calendar", "Exchange/personal",
                                          "Google/calendar", "Google/personal"}));
    EXPECT_EQ(defaults, 1);
    auto lists = apple({"reminders", "lists"});
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]["id"], "Exchange/tasks");
    EXPECT_EQ(lists[1]["id"], "Google/tasks");
    EXPECT_NE(lists[0]["default"], lists[1]["default"]);
}

TEST_F(AccountsTest, EachIdListsCreatesAndMovesIntoItsCollectionOnly) {
    for (const auto& account : kAccounts) {
        for (const char* name : {"calendar", "personal"}) {
            const std::string id = account + "/" + name;
            auto made = apple({"calendar", "create", "--title", "New in " + id, "--start",
                               "2026-11-19T09:00", "--calendar", id});
            EXPECT_EQ(made["calendar_id"], id);
            EXPECT_TRUE(fs::exists(calendars() / account / name /
                                   (uidOfId(made["id"].get<std::string>()) + ".ics")));
        }
    }
    for (const auto& account : kAccounts) {
        for (const char* name : {"calendar", "personal"}) {
            const std::string id = account + "/" + name;
            auto listing = apple({"calendar", "events", "--from", "2026-11-16", "--to",
                                  "2026-11-22", "--calendar", id});
            std::set<std::string> titles;
            for (const auto& e : listing["events"]) {
                titles.insert(e["title"].get<std::string>());
                EXPECT_EQ(e["id"].get<std::string>().rfind(id + "/", 0), 0u) << e;
            }
            std::set<std::string> want = {"New in " + id};
            if (std::string(name) == "calendar") want.insert("Kick-off");
            EXPECT_EQ(titles, want) << id;
        }
    }

    // A move across accounts between collections of one name.
    std::string id = eventIds({"--calendar", "Exchange/personal"}).at(0);
    auto moved = apple({"calendar", "update", id, "--calendar", "Google/personal"});
    EXPECT_EQ(moved["calendar_id"], "Google/personal");
    EXPECT_EQ(eventIds({"--calendar", "Exchange/personal"}), std::vector<std::string>{});
    EXPECT_EQ(eventIds({"--calendar", "Google/personal"}).size(), 2u);

    // Reminders likewise.
    for (const auto& account : kAccounts) {
        auto made = apple(
            {"reminders", "create", "--title", "For " + account, "--list", account + "/tasks"});
        EXPECT_EQ(made["list"], "Tasks");
    }
    for (const auto& account : kAccounts) {
        auto listed = apple({"reminders", "list", "--list", account + "/tasks"})["reminders"];
        ASSERT_EQ(listed.size(), 1u) << account;
        EXPECT_EQ(listed[0]["title"], "For " + account);
        EXPECT_EQ(listed[0]["id"].get<std::string>().rfind(account + "/tasks/", 0), 0u);
    }
    std::string google =
        apple({"reminders", "list", "--list", "Google/tasks"})["reminders"][0]["id"];
    apple({"reminders", "update", google, "--list", "Exchange/tasks"});
    EXPECT_EQ(apple({"reminders", "list", "--list", "Exchange/tasks"})["reminders"].size(), 2u);
    EXPECT_EQ(apple({"reminders", "list", "--list", "Google/tasks"})["reminders"].size(), 0u);
}

TEST_F(AccountsTest, AnInvitationInTwoAccountsIsTwoItemsEachChangedOnItsOwn) {
    auto ids = eventIds({});
    EXPECT_EQ(ids,
              (std::vector<std::string>{"Exchange/calendar/invite-1", "Google/calendar/invite-1"}));
    const fs::path exchange = calendars() / "Exchange/calendar/invite-1.ics";
    const fs::path google = calendars() / "Google/calendar/invite-1.ics";

    auto updated = apple({"calendar", "update", "Google/calendar/invite-1", "--title", "Mine"});
    EXPECT_EQ(updated["id"], "Google/calendar/invite-1");
    EXPECT_EQ(updated["title"], "Mine");
    EXPECT_EQ(readAll(exchange), kInvitation);
    EXPECT_NE(readAll(google).find("SUMMARY:Mine"), std::string::npos);
    EXPECT_EQ(apple({"calendar", "get", "Exchange/calendar/invite-1"})["title"], "Kick-off");
    EXPECT_EQ(apple({"calendar", "get", "Google/calendar/invite-1"})["title"], "Mine");

    // A copy does not move into the calendar that holds the other: one would go unseen.
    auto onto = olvex(
        {"calendar", "update", "Google/calendar/invite-1", "--calendar", "Exchange/calendar"});
    EXPECT_EQ(onto.status, 1);
    EXPECT_EQ(onto.errJson()["error"], "failed");
    EXPECT_EQ(readAll(exchange), kInvitation);
    EXPECT_NE(readAll(google).find("SUMMARY:Mine"), std::string::npos);

    apple({"calendar", "delete", "Exchange/calendar/invite-1"});
    EXPECT_FALSE(fs::exists(exchange));
    EXPECT_TRUE(fs::exists(google));
    EXPECT_EQ(eventIds({}), std::vector<std::string>{"Google/calendar/invite-1"});
    // The id of the copy removed does not find the other account's.
    auto gone = olvex({"calendar", "get", "Exchange/calendar/invite-1"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.errJson()["error"], "not_found");
    // The bare UID, as ids were printed before, finds the copy that is left.
    EXPECT_EQ(apple({"calendar", "get", "invite-1"})["title"], "Mine");
    // Reminders likewise.
    const std::string todo =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Server//EN\r\nBEGIN:VTODO\r\nUID:shared\r\n"
        "DTSTAMP:20261101T080000Z\r\nSUMMARY:Shared\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    for (const auto& account : kAccounts) put(reminders() / account / "tasks/shared.ics", todo);
    auto listed = apple({"reminders", "list"})["reminders"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], "Exchange/tasks/shared");
    EXPECT_EQ(listed[1]["id"], "Google/tasks/shared");
    EXPECT_EQ(
        olvex({"reminders", "update", "Google/tasks/shared", "--list", "Exchange/tasks"}).status,
        1);
    apple({"reminders", "complete", "Google/tasks/shared"});
    EXPECT_EQ(readAll(reminders() / "Exchange/tasks/shared.ics"), todo);
    EXPECT_EQ(apple({"reminders", "list"})["reminders"].size(), 1u);

    // With the other copy gone, it moves.
    auto moved = apple({"calendar", "update", "invite-1", "--calendar", "Exchange/calendar"});
    EXPECT_EQ(moved["id"], "Exchange/calendar/invite-1");
    EXPECT_FALSE(fs::exists(google));
}

TEST_F(AccountsTest, ABareNameWorksWhereItNamesOneCollectionAndIsRefusedWhereItNamesSeveral) {
    const std::string calendarsNamed =
        "Several calendars have the name calendar: Exchange/calendar, Google/calendar. Use one "
        "of these ids.";
    const std::string listsNamed =
        "Several lists have the name tasks: Exchange/tasks, Google/tasks. Use one of these ids.";
    expectUsage({"calendar", "events", "--calendar", "calendar"}, calendarsNamed);
    expectUsage(
        {"calendar", "create", "--title", "X", "--start", "2026-11-19", "--calendar", "calendar"},
        calendarsNamed);
    expectUsage({"calendar", "update", "Google/calendar/invite-1", "--calendar", "calendar"},
                calendarsNamed);
    expectUsage({"reminders", "list", "--list", "tasks"}, listsNamed);
    expectUsage({"reminders", "create", "--title", "X", "--list", "tasks"}, listsNamed);

    // A third account's own name is its alone.
    put(calendars() / "Work/projects" / "displayname", "Projects");
    auto made = apple({"calendar", "create", "--title", "Plan", "--start", "2026-11-19",
                       "--calendar", "projects"});
    EXPECT_EQ(made["calendar_id"], "Work/projects");
    EXPECT_EQ(eventIds({"--calendar", "projects"}).size(), 1u);

    // The same holds in store.json.
    put(calendars() / "store.json", R"({"default": "personal"})");
    expectUsage({"calendar", "list"},
                "The store settings " + (calendars() / "store.json").string() +
                    " name personal in \"default\", which several collections have: "
                    "Exchange/personal, Google/personal. Write one of these ids there instead.");
    put(calendars() / "store.json",
        R"({"default": "Google/personal", "read_only": ["projects", "Exchange/calendar"]})");
    for (const auto& c : apple({"calendar", "list"})) {
        EXPECT_EQ(c["default"], c["id"] == "Google/personal") << c;
        EXPECT_EQ(c["writable"], c["id"] != "Work/projects" && c["id"] != "Exchange/calendar") << c;
    }
}

TEST_F(AccountsTest, TheToolServerTakesTheSameIds) {
    auto line = [](int id, const std::string& tool, const nlohmann::json& arguments) {
        return nlohmann::json{{"jsonrpc", "2.0"},
                              {"id", id},
                              {"method", "tools/call"},
                              {"params", {{"name", tool}, {"arguments", arguments}}}}
                   .dump() +
               "\n";
    };
    std::string input =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
        "\n";
    input += line(1, "mac_calendar_list_calendars", nlohmann::json::object());
    input +=
        line(2, "mac_calendar_search",
             {{"from", "2026-11-16"}, {"to", "2026-11-22"}, {"calendar_ids", {"Google/calendar"}}});
    input += line(3, "mac_calendar_create_event",
                  {{"title", "Lunch"}, {"start", "2026-11-19T12:00"}, {"calendar_id", "calendar"}});
    input += line(
        4, "mac_calendar_create_event",
        {{"title", "Lunch"}, {"start", "2026-11-19T12:00"}, {"calendar_id", "Google/personal"}});
    input += line(5, "mac_calendar_delete_event", {{"event_ref", "Google/calendar/invite-1"}});
    input += line(6, "mac_reminders_search", {{"list_ids", {"tasks"}}});
    auto outcome = olvex({"mcp"}, input);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::map<int, nlohmann::json> results;
    std::istringstream lines(outcome.out);
    for (std::string text; std::getline(lines, text);) {
        auto message = nlohmann::json::parse(text);
        if (message.contains("id")) results[message["id"].get<int>()] = message["result"];
    }
    std::set<std::string> ids;
    for (const auto& c : results[1]["structuredContent"]["calendars"]) ids.insert(c["id"]);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.count("Google/calendar"));
    auto found = results[2]["structuredContent"]["events"];
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], "Google/calendar/invite-1");
    EXPECT_EQ(results[3]["isError"], true);
    EXPECT_NE(results[3]["content"][0]["text"].get<std::string>().find(
                  "Exchange/calendar, Google/calendar"),
              std::string::npos)
        << results[3];
    EXPECT_EQ(results[4]["structuredContent"]["calendar_id"], "Google/personal");
    EXPECT_EQ(results[5]["structuredContent"]["deleted"], "Google/calendar/invite-1");
    EXPECT_FALSE(fs::exists(calendars() / "Google/calendar/invite-1.ics"));
    EXPECT_TRUE(fs::exists(calendars() / "Exchange/calendar/invite-1.ics"));
    EXPECT_EQ(results[6]["isError"], true);
}

}  // namespace
}  // namespace olvex::e2e

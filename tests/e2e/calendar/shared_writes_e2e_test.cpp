// Writes beside other writers and through faults: processes that set different fields of one item
// at once all keep their change, and a move or a split of a series that is killed, meets a full
// disk or a refused write at any of its file system calls (strace's fault injection) leaves every
// item exactly once, as olvex-apple and khal list them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "harness.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

const std::string kSingle = crlf(
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\nBEGIN:VEVENT\nUID:S1\n"
    "DTSTAMP:20260101T000000Z\nDTSTART:20261118T140000Z\nDTEND:20261118T150000Z\nSUMMARY:One\n"
    "END:VEVENT\nEND:VCALENDAR\n");
// A daily series of ten, and another event in the same file.
const std::string kDaily = crlf(
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\nBEGIN:VEVENT\nUID:daily\n"
    "DTSTAMP:20260101T000000Z\nDTSTART:20261116T090000Z\nDTEND:20261116T093000Z\n"
    "RRULE:FREQ=DAILY;COUNT=10\nSUMMARY:Daily\nEND:VEVENT\nBEGIN:VEVENT\nUID:other\n"
    "DTSTAMP:20260101T000000Z\nDTSTART:20261117T120000Z\nDTEND:20261117T130000Z\n"
    "SUMMARY:Other\nEND:VEVENT\nEND:VCALENDAR\n");
const std::string kTodo = crlf(
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\nBEGIN:VTODO\nUID:pay\n"
    "DTSTAMP:20260101T000000Z\nSUMMARY:Pay\nSTATUS:NEEDS-ACTION\nEND:VTODO\nEND:VCALENDAR\n");

// The number of rounds of the concurrent writers: few in the test run, more by hand
// (OLVEX_SHARED_WRITE_ROUNDS=100).
int rounds() {
    const char* text = std::getenv("OLVEX_SHARED_WRITE_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 4;
}

class SharedWritesE2E : public ::testing::Test {
  protected:
    SharedWritesE2E() {
        std::ofstream(root_ / "khal.conf")
            << "[calendars]\n[[all]]\npath = " << calendars().string()
            << "/*\ntype = discover\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
               "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%dT%H:%M\n"
               "longdatetimeformat = %Y-%m-%dT%H:%M\nlocal_timezone = UTC\n"
               "default_timezone = UTC\n[sqlite]\npath = "
            << (root_ / "khal.db").string() << "\n";
    }
    fs::path calendars() const { return home_ / "Library/Calendars/Local"; }
    fs::path lists() const { return home_ / "Library/Reminders/Local"; }

    void fixture() {
        fs::remove_all(home_ / "Library");
        put(calendars() / "work/S1.ics", kSingle);
        put(calendars() / "work/daily.ics", kDaily);
        fs::create_directories(calendars() / "home");
        put(lists() / "errands/pay.ics", kTodo);
    }

    Outcome apple(const std::vector<std::string>& words) {
        return run(words, {home_.string(), "UTC", {{"ASAN_OPTIONS", "detect_leaks=0"}}});
    }

    // Every occurrence of November as olvex-apple lists it: calendar|start|title, sorted (a split
    // gives its new series a new UID each time).
    std::vector<std::string> ourListing() {
        auto outcome = apple(
            {"calendar", "events", "--from", "2026-11-01", "--to", "2026-11-30", "--limit", "500"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<std::string> lines;
        if (outcome.status != 0) return lines;
        const auto listing = outcome.outJson();
        for (const auto& e : listing["events"]) {
            lines.push_back(e["calendar"].get<std::string>() + "|" + e["start"].get<std::string>() +
                            "|" + e["title"].get<std::string>());
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // khal's listing of November: calendar|start|title, sorted (new series have new UIDs).
    std::vector<std::string> khalListing() {
        fs::remove(root_ / "khal.db");
        auto outcome =
            run({"-c", (root_ / "khal.conf").string(), "list", "--format",
                 "{calendar}|{start}|{title}", "--day-format", "", "2026-11-01", "2026-11-30"},
                {home_.string(), "UTC", {}, "", "/usr/bin/khal"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        std::vector<std::string> lines;
        std::istringstream in(outcome.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    fs::path root_ = scratchDirectory("shared-writes");
    fs::path home_ = root_ / "home";
};

// ---- writers at once ---------------------------------------------------------------------------

// Starts every command at once and returns their exit statuses.
std::vector<int> together(const std::string& home,
                          const std::vector<std::vector<std::string>>& commands) {
    std::vector<int> pids, statuses;
    for (const auto& words : commands) {
        pids.push_back(start(words, {home, "UTC", {{"ASAN_OPTIONS", "detect_leaks=0"}}}));
    }
    for (int pid : pids) statuses.push_back(finish(pid));
    return statuses;
}

TEST_F(SharedWritesE2E, WritersOfDifferentFieldsAtOnceAllKeepTheirChange) {
    struct Item {
        std::string name;
        std::vector<std::string> update;  // the command less its field option
        std::vector<std::string> get;     // how to read it back
        std::vector<std::string> options, keys;
    };
    const std::vector<std::string> eventOptions = {"--title", "--location", "--notes", "--url"};
    const std::vector<std::string> eventKeys = {"title", "location", "notes", "url"};
    const Item items[] = {
        {"a single event",
         {"calendar", "update", "S1"},
         {"calendar", "get", "S1"},
         eventOptions,
         eventKeys},
        {"one occurrence",
         {"calendar", "update", "daily|2026-11-18T09:00:00Z"},
         {"calendar", "get", "daily|2026-11-18T09:00:00Z"},
         eventOptions,
         eventKeys},
        {"a series, this and later",
         {"calendar", "update", "daily|2026-11-16T09:00:00Z", "--span", "future"},
         {"calendar", "get", "daily|2026-11-20T09:00:00Z"},
         eventOptions,
         eventKeys},
        {"a reminder",
         {"reminders", "update", "pay"},
         {"reminders", "get", "pay"},
         {"--title", "--notes", "--url", "--priority"},
         {"title", "notes", "url", "priority"}},
    };
    // A value of field f in round r for writer w; a priority is a word.
    auto value = [](const std::string& key, int r, int w) {
        if (key == "priority") return std::string(w == 0 ? "high" : "low");
        if (key == "url")
            return "https://example.com/" + std::to_string(r) + "/" + std::to_string(w);
        return key + " " + std::to_string(r) + "/" + std::to_string(w);
    };
    const int n = rounds();
    for (const auto& item : items) {
        fixture();
        // Three writers of three fields; then eight, two for each of four fields, where the last
        // of the two wins.
        for (int writers : {3, 8}) {
            for (int r = 0; r < n; ++r) {
                SCOPED_TRACE(item.name + ", " + std::to_string(writers) + " writers, round " +
                             std::to_string(r));
                std::vector<std::vector<std::string>> commands;
                for (int i = 0; i < writers; ++i) {
                    size_t field = writers == 3 ? i : i % 4;
                    auto words = item.update;
                    words.push_back(item.options[field]);
                    words.push_back(value(item.keys[field], r, writers == 3 ? 0 : i / 4));
                    commands.push_back(words);
                }
                auto statuses = together(home_.string(), commands);
                EXPECT_EQ(statuses, std::vector<int>(writers, 0));
                auto got = apple(item.get);
                ASSERT_EQ(got.status, 0) << got.err;
                auto record = got.outJson();
                for (size_t field = 0; field < (writers == 3 ? 3u : 4u); ++field) {
                    const std::string& key = item.keys[field];
                    std::string now = record.value(key, "");
                    std::set<std::string> allowed = {value(key, r, 0)};
                    if (writers == 8) allowed.insert(value(key, r, 1));
                    EXPECT_TRUE(allowed.count(now)) << key << " is \"" << now << "\"";
                }
            }
        }
    }
}

// ---- faults at each file system call -----------------------------------------------------------

// How many times the command makes each call, as strace counts them in a run without faults.
std::map<std::string, int> callCounts(const std::string& log) {
    std::map<std::string, int> counts;
    // Lines read "PID  name(arguments..."; a call resumed later reads "PID  <... name resumed>".
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t from = line.find_first_not_of("0123456789");
        if (from == 0 || from == std::string::npos) continue;
        from = line.find_first_not_of(' ', from);
        size_t paren = from == std::string::npos ? from : line.find('(', from);
        if (paren == std::string::npos) continue;
        std::string name = line.substr(from, paren - from);
        if (!name.empty() &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos)
            ++counts[name];
    }
    return counts;
}

const char* kCalls[] = {"flock", "write", "fsync", "fchmod", "link", "rename", "unlink"};

struct Fault {
    std::string name;
    std::vector<std::string> calls;  // the calls it is injected into, one at a time
    std::string inject;              // strace's action
    bool kills;
};

TEST_F(SharedWritesE2E, AFaultAtAnyCallOfATwoFileStepLeavesEveryItemOnce) {
    struct Step {
        std::string name;
        std::vector<std::string> command;
    };
    const Step steps[] = {
        {"move", {"calendar", "update", "S1", "--calendar", "home"}},
        {"future split",
         {"calendar", "update", "daily|2026-11-18T09:00:00Z", "--title", "Later", "--span",
          "future"}},
        {"future delete", {"calendar", "delete", "daily|2026-11-18T09:00:00Z", "--span", "future"}},
        {"move of one occurrence",
         {"calendar", "update", "daily|2026-11-18T09:00:00Z", "--calendar", "home"}},
    };
    const std::vector<std::string> all(std::begin(kCalls), std::end(kCalls));
    const Fault faults[] = {
        {"kill", all, "signal=KILL", true},
        // (A failed write stops the sanitizers' own writes too; the store's tests fail every
        // write of these steps in turn.)
        {"disk full", {"fsync"}, "error=ENOSPC", false},
        {"read-only folder", {"link", "rename", "unlink", "fchmod"}, "error=EROFS", false},
    };
    const fs::path log = root_ / "strace.log";
    for (const auto& step : steps) {
        fixture();
        const auto before = ourListing(), khalBefore = khalListing();
        std::vector<std::string> traced = {"-f", "-o", log.string(), "-e", "trace=all"};
        traced.push_back(olvexApplePath());
        traced.insert(traced.end(), step.command.begin(), step.command.end());
        ASSERT_EQ(run(traced, {home_.string(),
                               "UTC",
                               {{"ASAN_OPTIONS", "detect_leaks=0"}},
                               "",
                               "/usr/bin/strace"})
                      .status,
                  0);
        const auto counts = callCounts(readAll(log));
        const auto after = ourListing(), khalAfter = khalListing();
        ASSERT_NE(after, before) << step.name;
        for (const auto& fault : faults) {
            for (const auto& call : fault.calls) {
                int total = counts.count(call) ? counts.at(call) : 0;
                for (int n = 1; n <= total; ++n) {
                    SCOPED_TRACE(step.name + ", " + fault.name + " at " + call + " " +
                                 std::to_string(n));
                    fixture();
                    std::vector<std::string> words = {
                        "-f",
                        "-o",
                        "/dev/null",
                        "-e",
                        "trace=" + call,
                        "-e",
                        "inject=" + call + ":" + fault.inject + ":when=" + std::to_string(n)};
                    words.push_back(olvexApplePath());
                    words.insert(words.end(), step.command.begin(), step.command.end());
                    auto outcome = run(words, {home_.string(),
                                               "UTC",
                                               {{"ASAN_OPTIONS", "detect_leaks=0"}},
                                               "",
                                               "/usr/bin/strace"});
                    bool retried = false;
                    if (fault.kills && step.name == "move" && outcome.status != 0) {
                        // A move tried again after the kill leaves one copy.
                        EXPECT_EQ(apple(step.command).status, 0);
                        retried = true;
                    }
                    // One more command settles what was left: every item then once, as it was
                    // or as the step leaves it; a failed command leaves it as it was.
                    auto ours = ourListing();
                    if (retried || outcome.status == 0) {
                        EXPECT_EQ(ours, after) << outcome.err;
                    } else if (fault.kills) {
                        EXPECT_TRUE(ours == before || ours == after)
                            << ::testing::PrintToString(ours);
                    } else {
                        EXPECT_EQ(ours, before) << outcome.err;
                    }
                    if (fault.kills) {
                        auto theirs = khalListing();
                        EXPECT_TRUE(ours == before ? theirs == khalBefore : theirs == khalAfter)
                            << ::testing::PrintToString(theirs);
                    }
                    for (const char* dir : {"work", "home"}) {
                        EXPECT_FALSE(fs::exists(calendars() / dir / ".olvex-apple-intent"));
                    }
                    if (retried) {
                        EXPECT_TRUE(fs::exists(calendars() / "home/S1.ics"));
                        EXPECT_FALSE(fs::exists(calendars() / "home/S1-2.ics"));
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace olvex::e2e

// olvex-apple over a calendar whose files hold hostile recurrence rules: a listing answers, with
// the rules that can never occur listing nothing and the dense ones cut at their bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "harness.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;

class HostileRulesTest : public ::testing::Test {
  protected:
    HostileRulesTest() {
        fs::create_directories(calendarDir_);
        std::ofstream(calendarDir_ / "displayname") << "Work";
        event("never", "DTSTART:20200101T100000Z\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30");
        event("leap-day", "DTSTART:20200101T100000Z\r\nRRULE:FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1");
        std::string ticks = "DTSTART:20200101T000000Z";
        for (int i = 1; i <= 200; ++i)
            ticks += "\r\nRRULE:FREQ=SECONDLY;INTERVAL=" + std::to_string(i);
        event("ticks", ticks);
        event("review", "DTSTART;TZID=Europe/Berlin:20261118T090000\r\nDURATION:PT1H");
    }
    void event(const std::string& uid, const std::string& times) {
        std::ofstream(calendarDir_ / (uid + ".ics"), std::ios::binary)
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
            << "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" << uid << "\r\n"
            << times << "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // olvex-apple's answer, failing (rather than waiting) when it takes more than a minute.
    nlohmann::json apple(std::vector<std::string> words) {
        words.insert(words.begin(), {"60", olvexApplePath()});
        auto outcome = run(words, {home_.string(), "Europe/Berlin", {}, "", "/usr/bin/timeout"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.status == 0 ? outcome.outJson() : nlohmann::json::object();
    }

    fs::path home_ = fs::path(scratchDirectory("calendar-hostile-rules")) / "home";
    fs::path calendarDir_ = home_ / "Library/Calendars/Local/work";
};

TEST_F(HostileRulesTest, AListingAnswersAndTheRulesThatNeverOccurListNothing) {
    auto review = apple(
        {"calendar", "events", "--from", "2026-11-18", "--to", "2026-11-18", "--query", "review"});
    ASSERT_EQ(review["events"].size(), 1u) << review;
    EXPECT_EQ(review["events"][0]["start"], "2026-11-18T09:00:00+01:00");
    EXPECT_EQ(review["more"], false);

    for (const char* title : {"never", "leap-day"}) {
        auto none = apple(
            {"calendar", "events", "--from", "2026-01-01", "--to", "2026-12-31", "--query", title});
        EXPECT_EQ(none["events"].size(), 0u) << none;
        EXPECT_EQ(none["more"], false);
    }

    auto ticks = apple({"calendar", "events", "--from", "2026-11-18T09:00", "--to",
                        "2026-11-18T10:00", "--query", "ticks", "--limit", "3"});
    ASSERT_EQ(ticks["events"].size(), 3u) << ticks;
    EXPECT_EQ(ticks["events"][0]["start"], "2026-11-18T09:00:00+01:00");
    EXPECT_EQ(ticks["events"][2]["start"], "2026-11-18T09:00:02+01:00");
    EXPECT_EQ(ticks["more"], true);
}

TEST_F(HostileRulesTest, DamagedFilesAddNothingToTheAnswer) {
    // Files libical warns about on standard error as it parses them.
    const std::map<std::string, std::string> damaged = {
        {"end-first.ics", "END:VEVENT\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"stray-end.ics", "BEGIN:VCALENDAR\r\nEND:VTODO\r\nEND:VCALENDAR\r\nEND:VCALENDAR\r\n"},
    };
    fs::path listDir = home_ / "Library/Reminders/Local/tasks";
    fs::create_directories(listDir);
    for (const auto& [name, text] : damaged) {
        std::ofstream(calendarDir_ / name, std::ios::binary) << text;
        std::ofstream(listDir / name, std::ios::binary) << text;
    }
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"calendar", "events", "--from", "2026-11-18", "--to",
                                   "2026-11-18", "--query", "review"},
          std::vector<std::string>{"reminders", "list"}}) {
        auto outcome = run(words, {home_.string(), "Europe/Berlin"});
        EXPECT_EQ(outcome.status, 0) << words[0];
        EXPECT_EQ(outcome.err, "") << words[0];
        EXPECT_TRUE(outcome.outJson().is_object()) << outcome.out;
    }
}

}  // namespace
}  // namespace olvex::e2e

/*
 * Holds the instants seriesStarts lists for a recurrence rule against lists made elsewhere. A Case
 * is a start, a zone, a rule and a window; Series writes it as a VCALENDAR, reads it back through
 * parseObject and gives the store's list or libical's. dateutilReadings hands all cases to one
 * Python process and pairs the answers with them by position. One test compares generated cases,
 * the other a table of chosen ones with their expected instants. Instants here are whole Unix
 * seconds, while the store's lie kReferenceUnix away, so each crossing adds or subtracts it. Days
 * and floating times depend on the local zone, which the fixture sets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/calendar_store/ical_expansion.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/testing/scoped_home.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

// The rule walk against python-dateutil (run as a program, one process for every rule) and,
// where libical's reading is right, against libical's iterator: thousands of generated rules of
// every frequency, and the readings where the references disagree, each with the one chosen.
extern char** environ;

namespace olvex::platform::ical {
namespace {

// Goes to the fixture and to the Python program alike, so that both start from one local zone. The
// expected instants of days in the table below also count on it.
constexpr const char* kLocalZone = "Europe/Berlin";
using Instants = std::vector<long long>;

struct Case {
    std::string start;  // DTSTART's value: yyyymmdd or yyyymmddThhmmss
    std::string zone;   // its TZID ("UTC" for a Z time); empty for a day or a floating time
    std::string rule;
    long long from = 0, to = 0;  // the window, Unix seconds
};

std::string dtstartLine(const Case& c) {
    // The length is tested first because a day and a floating time both have an empty zone: eight
    // characters are a date and need VALUE=DATE.
    if (c.start.size() == 8) return "DTSTART;VALUE=DATE:" + c.start;
    if (c.zone == "UTC") return "DTSTART:" + c.start + "Z";
    if (c.zone.empty()) return "DTSTART:" + c.start;
    return "DTSTART;TZID=" + c.zone + ":" + c.start;
}

struct Series {
    explicit Series(const Case& c, const std::string& extra = "") {
        std::string text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:s\r\n"
            "DTSTAMP:20260101T000000Z\r\n" +
            dtstartLine(c) + "\r\nRRULE:" + c.rule + "\r\n" + extra +
            "END:VEVENT\r\nEND:VCALENDAR\r\n";
        object = parseObject(text);
        // A bare pointer into object, which therefore has to live as long as the Series does.
        master = itemsOf(object.get(), ICAL_VEVENT_COMPONENT).at(0).master;
        shape = *shapeOf(object.get(), master);
    }
    // The window is moved to the store's origin on the way in, and each instant back to Unix
    // seconds on the way out. The second of each pair is the instant; the first is the wall time.
    Instants ours(const Case& c) const {
        Instants out;
        for (const auto& s :
             seriesStarts(object.get(), master, shape, static_cast<double>(c.from) - kReferenceUnix,
                          static_cast<double>(c.to) - kReferenceUnix)) {
            out.push_back(static_cast<long long>(s.second + kReferenceUnix));
        }
        return out;
    }
    // libical's iterator from DTSTART, every instance in turn.
    Instants libical(const Case& c) const {
        icaltimetype first = shape.start.time;
        first.zone = shape.start.zone.zone;
        auto rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY));
        icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
        Instants out;
        // The limit ends a rule that goes on without ever reaching the window's end. Instants
        // before the window are stepped through too, as the iterator starts at DTSTART.
        for (int n = 0; it && n < 200000; ++n) {
            icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            auto at = static_cast<long long>(instantOf(t, shape.start.zone) + kReferenceUnix);
            // Stopping here takes for granted that later instants do not fall back into the
            // window. Times within a day may come out of order, but libicalIsRight keeps rules
            // with several of them away.
            if (at >= c.to) break;
            if (at >= c.from) out.push_back(at);
        }
        if (it) icalrecur_iterator_free(it);
        // (libical gives the times of a day in the order the rule names them.)
        std::sort(out.begin(), out.end());
        // After the sort, so that the earliest are kept. forEachOccurrence gives seriesStarts the
        // same limit.
        if (out.size() > kMaxOccurrences) out.resize(kMaxOccurrences);
        return out;
    }
    Component object;
    icalcomponent* master = nullptr;
    EventShape shape;
};

// dateutil's answers for the cases, in order: the instants, or none where it refuses the rule.
std::vector<std::optional<Instants>> dateutilReadings(const std::vector<Case>& cases) {
    // Files of this process's own: ctest runs this program's tests side by side, and other
    // checkouts' runs share the temporary folder.
    platform::testing::ScopedHome scratch;
    const std::string input = (scratch.path() / "cases.jsonl").string();
    const std::string output = (scratch.path() / "readings.jsonl").string();
    {
        // The stream lives only in this block: its end writes out and closes the file before the
        // child opens it.
        std::ofstream out(input);
        for (const auto& c : cases) {
            out << nlohmann::json{{"start", c.start},
                                  {"zone", c.zone},
                                  {"rule", c.rule},
                                  {"from", c.from},
                                  {"to", c.to}}
                       .dump()
                << "\n";
        }
    }
    // The reference runs as a program of its own, without a shell between.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child reads the cases as its standard input and writes its answers as its standard
    // output, so the program needs no file names.
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Strings that can be written to, since argv takes char* and not const char*. They must live
    // until posix_spawn has returned.
    std::string python = "/usr/bin/python3", script = OLVEX_RRULE_REFERENCE, zone = kLocalZone;
    char* argv[] = {python.data(), script.data(), zone.data(), nullptr};
    pid_t child = -1;
    int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    int status = -1;
    // The order of the tests counts: there is a child to wait for only when the spawn succeeded,
    // and status means something only when waitpid returned that child.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("python-dateutil failed: " + python + " " + script);
    }
    std::ifstream in(output);
    std::vector<std::optional<Instants>> readings;
    for (std::string line; std::getline(in, line);) {
        auto j = nlohmann::json::parse(line);
        // An object in place of a list of instants marks a rule dateutil refused. It becomes an
        // empty optional, which is not the same as an empty list, a rule without instants in the
        // window.
        if (j.is_object()) {
            readings.emplace_back();
        } else {
            readings.emplace_back(j.get<Instants>());
        }
    }
    // Answers belong to cases by position alone, so one line too few would set every later answer
    // beside the wrong case.
    if (readings.size() != cases.size()) throw std::runtime_error("python-dateutil answered short");
    return readings;
}

long long unixOf(const Case& c) {
    // DTSTART as an instant, through the store's own reading.
    Series s(c);
    return static_cast<long long>(instantOf(s.shape.start.time, s.shape.start.zone) +
                                  kReferenceUnix);
}

// Rules of every frequency with the parts RFC 5545 allows it, from a fixed seed.
std::vector<Case> generatedCases(size_t n) {
    // The engine's numbers are the same everywhere, but the standard leaves the distribution's
    // method open, so another standard library may draw other cases. A draw added or removed below
    // changes all that follow it.
    std::mt19937 random(31);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto chance = [&](int percent) { return pick(1, 100) <= percent; };
    // The index f runs from 0 for SECONDLY to 6 for YEARLY. The lengths below keep the same order,
    // and the conditions on f rest on it: f < 3 is finer than a day, 4 is weekly, 5 monthly.
    const char* frequencies[] = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                 "WEEKLY",   "MONTHLY",  "YEARLY"};
    const char* weekdays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    // Zones with changes of clocks (both hemispheres) and without; rules finer than a day only
    // in those without, where dateutil's wall-time steps and the store's elapsed ones agree.
    const char* zones[] = {"UTC",       "", "Europe/Berlin", "America/New_York", "Australia/Sydney",
                           "Asia/Tokyo"};
    const char* steadyZones[] = {"UTC", "Asia/Tokyo", "Asia/Kolkata"};
    // The window's length for each frequency: a few hundred instances at most.
    const long long lengths[] = {900,
                                 12 * 3600,
                                 20 * 86400,
                                 120 * 86400,
                                 3 * 366 * 86400LL,
                                 12 * 366 * 86400LL,
                                 60 * 366 * 86400LL};
    // A value may be drawn twice, so a rule can name the same day two times and the lists still
    // have to agree. With negative, about three in ten values change their sign and count from the
    // end.
    auto list = [&](int count, int lo, int hi, bool negative) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            int v = pick(lo, hi);
            if (negative && chance(30)) v = -v;
            out.append(i ? "," : "").append(std::to_string(v));
        }
        return out;
    };
    std::vector<Case> cases;
    while (cases.size() < n) {
        int f = pick(0, 6);
        bool finer = f < 3;
        bool day = !finer && chance(25);
        Case c;
        char start[32];
        int year = pick(2024, 2026), month = pick(1, 12),
            dayOfMonth = chance(10) ? pick(29, 31) : pick(1, 28);
        // The months of 30 days are the even ones up to July and the odd ones after it: April
        // compares 0 with 0 and September 1 with 1, while August compares 0 with 1 and keeps its
        // 31st. February falls back to the 28th from the 29th on, in leap years too.
        if (dayOfMonth > 28 && (month == 2 || (dayOfMonth == 31 && (month % 2 == (month > 7)))))
            dayOfMonth = 28;
        if (day) {
            std::snprintf(start, sizeof start, "%04d%02d%02d", year, month, dayOfMonth);
        } else {
            std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d%02d", year, month, dayOfMonth,
                          pick(0, 23), pick(0, 59), finer ? pick(0, 59) : 0);
            // A day never gets here and keeps its empty zone. Among the zones, the empty one gives
            // a floating time.
            c.zone = finer ? steadyZones[pick(0, 2)] : zones[pick(0, 5)];
        }
        c.start = start;
        std::string rule = std::string("FREQ=") + frequencies[f];
        int interval = chance(50) ? 1 : pick(2, f == 0 ? 90 : 5);
        if (interval > 1) rule += ";INTERVAL=" + std::to_string(interval);
        // Whether the rule has a part BYSETPOS can choose from: RFC 5545 allows it only beside
        // another BY part. The parts of time added further down do not set it.
        bool any = false;
        if (chance(25)) {
            rule += ";BYMONTH=" + list(pick(1, 4), 1, 12, false);
            any = true;
        }
        bool weekNumbers = f == 6 && chance(25);
        if (weekNumbers) {
            // (Negative week numbers and the last weeks of a year, which dateutil may count
            // wrongly for the days of January: readings of their own, below.)
            rule += ";BYWEEKNO=" + list(pick(1, 3), 1, 51, false);
            any = true;
        }
        // Days of the year beside days of the month or week mostly exclude each other.
        bool yearDays = (f == 6 || finer) && !weekNumbers && !any && chance(15);
        // RFC 5545 bars BYYEARDAY from daily, weekly and monthly rules, so only yearly ones and
        // those finer than a day get it.
        if (yearDays) {
            rule += ";BYYEARDAY=" + list(pick(1, 4), 1, 366, true);
            any = true;
        }
        // RFC 5545 does not allow BYMONTHDAY in a weekly rule.
        if (f != 4 && !yearDays && chance(25)) {
            rule += ";BYMONTHDAY=" + list(pick(1, 4), 1, 31, true);
            any = true;
        }
        if (!yearDays && chance(40)) {
            // Numbered weekdays only in monthly and yearly rules, and not beside plain ones
            // (each a reading of its own, below).
            bool numbered = (f == 5 || f == 6) && !weekNumbers && chance(50);
            std::string days;
            for (int i = 0, k = pick(1, 4); i < k; ++i) {
                std::string d = weekdays[pick(0, 6)];
                if (numbered) {
                    // A month has at most five of one weekday and a year at most 53. Most
                    // positions stay within five, since higher ones seldom or never fall together
                    // with the other parts.
                    int limit = f == 5 ? 5 : 53;
                    int position = pick(1, chance(70) ? 5 : limit);
                    d = std::to_string(chance(30) ? -position : position) + d;
                }
                days.append(i ? "," : "").append(d);
            }
            rule += ";BYDAY=" + days;
            any = true;
        }
        // RFC 5545 bars these parts from a series of days. The conditions on f exclude one another
        // for each part, so that no rule names BYMINUTE or BYSECOND twice: an hourly rule can get
        // BYMINUTE only from the f > 1 line, a minutely one only from the last.
        if (!day) {
            if (f > 2 || chance(40)) {
                if (chance(30)) rule += ";BYHOUR=" + list(pick(1, 3), 0, 23, false);
            }
            if (f > 1 && chance(25)) rule += ";BYMINUTE=" + list(pick(1, 3), 0, 59, false);
            if (f > 0 && chance(15)) rule += ";BYSECOND=" + list(pick(1, 2), 0, 59, false);
            if (f == 0 && chance(30)) rule += ";BYSECOND=" + list(pick(1, 4), 0, 59, false);
            if (f == 1 && chance(30)) rule += ";BYMINUTE=" + list(pick(1, 4), 0, 59, false);
        }
        bool setPositions = any && f >= 4 && chance(30);
        if (setPositions) rule += ";BYSETPOS=" + list(pick(1, 2), 1, 8, true);
        if (chance(30)) rule += std::string(";WKST=") + weekdays[pick(0, 6)];
        c.rule = rule;
        // The rule has to be in place by now, because unixOf builds a whole Series from the case.
        // COUNT and UNTIL may follow, as they do not move DTSTART.
        long long startAt = unixOf(c);
        // Later windows begin up to 100 fortieths of the length after DTSTART: a daily rule's 120
        // days give steps of 3 days and at most 300. The hour taken off keeps DTSTART itself
        // inside a window that begins there.
        long long length = lengths[f];
        // The window: at DTSTART, or taken up later.
        c.from = startAt - 3600 + (chance(50) ? 0 : pick(0, 100) * (length / 40));
        // dateutil's first week of a weekly rule begins at DTSTART, not at WKST (a reading of
        // its own, below): BYSETPOS is compared from the second week on.
        bool firstWeekApart = setPositions && f == 4;
        if (firstWeekApart) c.from = std::max(c.from, startAt + 7 * 86400);
        // COUNT also counts the instants of the first week, so where that week is read
        // differently, the end of the series would differ as well. These rules can still get an
        // UNTIL.
        if (!firstWeekApart && chance(30)) {
            c.rule += ";COUNT=" + std::to_string(pick(1, 300));
            // A rule of at most 300 instants runs out early, so its window mostly begins at
            // DTSTART, and otherwise no more than a quarter of the length later.
            c.from = startAt - 3600 + (chance(70) ? 0 : pick(0, 10) * (length / 40));
        } else if (chance(30)) {
            long long until = startAt + pick(0, 100) * (length / 60);
            char text[32];
            std::time_t t = until;
            std::tm tm{};
            gmtime_r(&t, &tm);
            // UNTIL follows the type of DTSTART, as RFC 5545 asks: a date for a day, a local time
            // without Z for a floating start, and UTC with Z for the rest.
            if (day) {
                std::strftime(text, sizeof text, "%Y%m%d", &tm);
            } else if (c.zone.empty()) {
                // Reads the process's own time zone, so the fixture's zone must be set before
                // cases are generated.
                localtime_r(&t, &tm);
                std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
            } else {
                std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
            }
            c.rule += std::string(";UNTIL=") + text;
        }
        c.to = c.from + length;
        cases.push_back(std::move(c));
    }
    return cases;
}

std::string shown(const Instants& v) {
    std::ostringstream out;
    // Six instants, in UTC, keep a failure readable; the total follows when there are more.
    for (size_t i = 0; i < v.size() && i < 6; ++i) {
        std::time_t t = v[i];
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        out << (i ? " " : "") << text;
    }
    if (v.size() > 6) out << " ... (" << v.size() << ")";
    return out.str();
}

// Where libical's iterator is right: times in UTC (it moves a time out of a gap the other way),
// daily and coarser, and none of the parts it reads otherwise (BYSETPOS over a period's times,
// week numbers, days of the year, numbered weekdays of a year, days from a month's end, WKST
// beside an interval) nor COUNT, which it may take up wrongly after those.
bool libicalIsRight(const Case& c) {
    if (c.zone != "UTC") return false;
    for (const char* part :
         {"SECONDLY", "MINUTELY", "HOURLY", "BYSETPOS", "BYWEEKNO", "BYYEARDAY", "COUNT", "WKST"}) {
        // The names are looked for in the whole text of the rule, so a frequency and a part are
        // excluded the same way.
        if (c.rule.find(part) != std::string::npos) return false;
    }
    // Nor several times of a day, which it may skip one of.
    for (const char* part : {"BYHOUR=", "BYMINUTE=", "BYSECOND="}) {
        size_t at = c.rule.find(part);
        // Looks for a comma within this part alone: BYHOUR=9,17 is turned away and BYHOUR=9 is
        // not. When the part is the last of the rule, find gives npos, and npos - at is still
        // longer than what is left, so substr runs to the end.
        if (at != std::string::npos &&
            c.rule.substr(at, c.rule.find(';', at) - at).find(',') != std::string::npos)
            return false;
    }
    // Nor days counted from the end of a month, nor a yearly rule's weekdays.
    size_t monthDays = c.rule.find("BYMONTHDAY=");
    if (monthDays != std::string::npos &&
        c.rule.substr(monthDays, c.rule.find(';', monthDays) - monthDays).find('-') !=
            std::string::npos)
        return false;
    return c.rule.find("YEARLY") == std::string::npos || c.rule.find("BYDAY") == std::string::npos;
}

// Where two lists part: the instants from there on.
std::string apart(const Instants& a, const Instants& b) {
    // The index of the first difference, never beyond the end of the shorter list. When one list
    // is the beginning of the other, its tail is empty and the other's shows what is extra.
    size_t i = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    return "\n  from instance " + std::to_string(i) + ": " +
           shown(Instants(a.begin() + static_cast<long>(i), a.end())) + "\n  against: " +
           shown(Instants(b.begin() + static_cast<long>(std::min(i, b.size())), b.end()));
}

class RuleDifferentialTest : public ::testing::Test {
  protected:
    // Set before the test's body runs and held until the fixture goes, so it covers the generated
    // cases, the store's readings and the expected instants alike.
    olvex::testing::ScopedTimeZone zone_{kLocalZone};
};

TEST_F(RuleDifferentialTest, GeneratedRulesListAsDateutilAndLibicalList) {
    auto cases = generatedCases(2000);
    auto readings = dateutilReadings(cases);
    size_t differences = 0, libicalCompared = 0, refused = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Series series(c);
        Instants ours = series.ours(c);
        if (!readings[i]) {
            // Nothing to compare with: a refusal counts only towards the limit on refusals at the
            // end.
            ++refused;
        } else if (ours != *readings[i] && ++differences <= 20) {
            ADD_FAILURE() << dtstartLine(c) << " RRULE:" << c.rule << " window " << c.from << "-"
                          << c.to << "\n  ours:     " << shown(ours)
                          << "\n  dateutil: " << shown(*readings[i]) << apart(ours, *readings[i]);
        }
        if (libicalIsRight(c)) {
            ++libicalCompared;
            Instants theirs = series.libical(c);
            if (ours != theirs && ++differences <= 20) {
                ADD_FAILURE() << dtstartLine(c) << " RRULE:" << c.rule
                              << "\n  ours:    " << shown(ours) << "\n  libical: " << shown(theirs)
                              << apart(ours, theirs);
            }
        }
    }
    EXPECT_EQ(differences, 0u);
    // The table must reach both references.
    EXPECT_LT(refused, cases.size() / 50);
    // Equal lists prove little if few were compared. Of 2000 cases fewer than 40 may be refused
    // and more than 20 must reach libical, so a change to the generator that starves either
    // reference fails here.
    EXPECT_GT(libicalCompared, cases.size() / 100);
}

// Takes UTC, so a day in Berlin stands in the table as 23:00 of the day before in winter and 22:00
// in summer: Monday 28 December 2026 is at(2026, 12, 27, 23).
long long at(int y, int mo, int d, int h = 0, int mi = 0, int se = 0) {
    return static_cast<long long>(olvex::testing::utc(y, mo, d, h, mi, se) + kReferenceUnix);
}

// Where the references disagree (or are wrong), the reading chosen and why.
TEST_F(RuleDifferentialTest, WhereTheReferencesDisagreeTheChosenReadingHolds) {
    // What dateutil has to do with a row: give the expected list, give another one, or give none.
    // The last two are asserted too, so a dateutil that reads such a rule anew makes the test fail
    // and the row can be looked at again.
    enum class Dateutil { agrees, differs, refuses };
    struct Reading {
        const char* name;
        Case c;
        Instants expected;
        Dateutil dateutil;
        const char* why;
    };
    // The parts together name all 86400 seconds of each day. In February 2025 that is a set of
    // 2419200 instants, of which BYSETPOS=-1 takes the last, 23:59:59 on the 28th.
    const std::string allDays = "BYDAY=MO,TU,WE,TH,FR,SA,SU", everySecond = [] {
        std::string hours, minutes;
        for (int i = 0; i < 60; ++i) minutes.append(i ? "," : "").append(std::to_string(i));
        for (int i = 0; i < 24; ++i) hours.append(i ? "," : "").append(std::to_string(i));
        return ";BYHOUR=" + hours + ";BYMINUTE=" + minutes + ";BYSECOND=" + minutes;
    }();
    // Two rows traced. UNTIL=20260817T220000Z is already midnight of the 18th in Berlin, but the
    // date written is the 17th, so the last day is the 17th, whose midnight is 22:00 UTC on the
    // 16th. A daily 02:30 on 29 March 2026 is read with the offset before the gap, one hour, and
    // gives 01:30 UTC, which the clocks show as 03:30; on the 30th the offset is two hours and the
    // instant 00:30 UTC.
    const Reading readings[] = {
        {"BYSETPOS over the instants of a month, not its days (libical: 00:00:00 of the last day)",
         {"20250101T000000", "UTC", "FREQ=MONTHLY;" + allDays + everySecond + ";BYSETPOS=-1",
          at(2025, 2, 1), at(2025, 4, 1)},
         {at(2025, 2, 28, 23, 59, 59), at(2025, 3, 31, 23, 59, 59)},
         Dateutil::agrees,
         "RFC 5545 3.3.10: BYSETPOS picks from the set of instances of the interval"},
        {"A series of days whose UNTIL is a time, as Exchange writes it",
         {"20260219", "", "FREQ=DAILY;UNTIL=20260817T220000Z", at(2026, 8, 14, 12),
          at(2026, 8, 20)},
         {at(2026, 8, 14, 22), at(2026, 8, 15, 22), at(2026, 8, 16, 22)},
         Dateutil::refuses,
         "RFC 5545 3.3.10 wants UNTIL of DTSTART's type; libical and khal end on the day written"},
        {"Mondays of week 53 (libical adds those of week 1)",
         {"20000103", "", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO", at(2000, 1, 1), at(2030, 1, 1)},
         {at(2004, 12, 26, 23), at(2009, 12, 27, 23), at(2015, 12, 27, 23), at(2020, 12, 27, 23),
          at(2026, 12, 27, 23)},
         Dateutil::agrees,
         "RFC 5545 3.3.10: week 1 is the first with four days of the year; a year has 52 or 53"},
        {"Mondays of week -53, the first week of a year of 53 weeks, which begins in December",
         {"20000103", "", "FREQ=YEARLY;BYWEEKNO=-53;BYDAY=MO", at(2000, 1, 1), at(2030, 1, 1)},
         {at(2003, 12, 28, 23), at(2008, 12, 28, 23), at(2014, 12, 28, 23), at(2019, 12, 29, 23),
          at(2025, 12, 28, 23)},
         Dateutil::differs,
         "RFC 5545 3.3.10: negative weeks count from the year's last; dateutil looks for them "
         "only within the calendar year, libical gives Tuesdays and Wednesdays"},
        {"No week 53 in a year of 52 (dateutil gives 2066's to the first days of 2067)",
         {"20660601", "", "FREQ=YEARLY;BYWEEKNO=53;BYDAY=SA,SU", at(2066, 6, 1), at(2068, 1, 1)},
         {},
         Dateutil::differs,
         "RFC 5545 3.3.10: week 1 holds four days of its year, so with WKST=MO only a year that "
         "begins on a Thursday (a leap year also on a Wednesday) has a 53rd"},
        {"Days of the month in a yearly rule are those of every month (libical: DTSTART's)",
         {"20200210T100000", "UTC", "FREQ=YEARLY;BYMONTHDAY=30", at(2026, 1, 1), at(2026, 6, 1)},
         {at(2026, 1, 30, 10), at(2026, 3, 30, 10), at(2026, 4, 30, 10), at(2026, 5, 30, 10)},
         Dateutil::agrees,
         "RFC 5545 3.3.10: BYMONTHDAY expands a yearly rule; DTSTART's month stands in only "
         "when the rule names no day"},
        {"The 53rd Monday of a year (libical: none)",
         {"20000103", "", "FREQ=YEARLY;BYDAY=53MO", at(2000, 1, 1), at(2030, 1, 1)},
         {at(2001, 12, 30, 23), at(2007, 12, 30, 23), at(2012, 12, 30, 23), at(2018, 12, 30, 23),
          at(2024, 12, 29, 23), at(2029, 12, 30, 23)},
         Dateutil::agrees,
         "RFC 5545 3.3.10: a numbered BYDAY of a yearly rule without BYMONTH counts in the year"},
        {"COUNT beyond 2^31 (libical drops the rule and lists DTSTART alone)",
         {"20260101T090000", "UTC", "FREQ=DAILY;COUNT=2147483648", at(2026, 1, 1), at(2026, 1, 4)},
         {at(2026, 1, 1, 9), at(2026, 1, 2, 9), at(2026, 1, 3, 9)},
         Dateutil::agrees,
         "RFC 5545 3.3.10 bounds no COUNT"},
        {"COUNT of 2^32 + 1 (libical wraps it to 1)",
         {"20260101T090000", "UTC", "FREQ=DAILY;COUNT=4294967297", at(2026, 1, 1), at(2026, 1, 4)},
         {at(2026, 1, 1, 9), at(2026, 1, 2, 9), at(2026, 1, 3, 9)},
         Dateutil::agrees,
         "RFC 5545 3.3.10 bounds no COUNT"},
        {"A daily 02:30 on the morning the clocks go forward is at 03:30 (libical: 01:30)",
         {"20260328T023000", "Europe/Berlin", "FREQ=DAILY;COUNT=3", at(2026, 3, 28),
          at(2026, 4, 1)},
         {at(2026, 3, 28, 1, 30), at(2026, 3, 29, 1, 30), at(2026, 3, 30, 0, 30)},
         Dateutil::agrees,
         "RFC 5545 3.3.5: a time in a gap is read with the offset before it; khal shows 03:30"},
        {"A daily 02:30 on the morning the clocks go back is the first 02:30 (libical: second)",
         {"20261024T023000", "Europe/Berlin", "FREQ=DAILY;COUNT=3", at(2026, 10, 24),
          at(2026, 10, 28)},
         {at(2026, 10, 24, 0, 30), at(2026, 10, 25, 0, 30), at(2026, 10, 26, 1, 30)},
         Dateutil::agrees,
         "RFC 5545 3.3.5: a repeated time is its first occurrence"},
        {"Numbered weekdays in a daily rule name no day (dateutil reads them as plain)",
         {"20261101T090000", "UTC", "FREQ=DAILY;BYDAY=1MO", at(2026, 11, 1), at(2026, 12, 1)},
         {},
         Dateutil::differs,
         "RFC 5545 3.3.10: a numbered BYDAY is only for monthly and yearly rules; libical agrees"},
        {"Plain and numbered weekdays together are either (dateutil: both at once)",
         {"20261101T090000", "UTC", "FREQ=MONTHLY;BYDAY=FR,1MO", at(2026, 11, 1), at(2026, 12, 1)},
         {at(2026, 11, 2, 9), at(2026, 11, 6, 9), at(2026, 11, 13, 9), at(2026, 11, 20, 9),
          at(2026, 11, 27, 9)},
         Dateutil::differs,
         "RFC 5545 3.3.10: BYDAY is a list of days, each of which is an instance; libical agrees"},
        {"Every two hours stays two hours when the clocks go back (dateutil: three, by the wall)",
         {"20261024T230000", "Europe/Berlin", "FREQ=HOURLY;INTERVAL=2;COUNT=4", at(2026, 10, 24),
          at(2026, 10, 26)},
         {at(2026, 10, 24, 21), at(2026, 10, 24, 23), at(2026, 10, 25, 1), at(2026, 10, 25, 3)},
         Dateutil::differs,
         "an interval finer than a day is elapsed time, as the store has always read it"},
        {"BYSETPOS in the first week counts from WKST, not from DTSTART (dateutil: DTSTART)",
         {"20261226T100000", "UTC", "FREQ=WEEKLY;BYDAY=MO,WE,FR;BYSETPOS=1;WKST=TH;COUNT=2",
          at(2026, 12, 1), at(2027, 2, 1)},
         {at(2027, 1, 1, 10), at(2027, 1, 8, 10)},
         Dateutil::differs,
         "RFC 5545 3.3.10: the week begins on WKST, and BYSETPOS picks from the whole week; "
         "Friday the 25th is the week's first and lies before DTSTART"},
    };
    std::vector<Case> cases;
    // Kept in the order of the table, since the answers are matched to the rows by index below.
    for (const auto& r : readings) cases.push_back(r.c);
    auto dateutil = dateutilReadings(cases);
    for (size_t i = 0; i < std::size(readings); ++i) {
        const Reading& r = readings[i];
        Instants ours = Series(r.c).ours(r.c);
        // The store must give the expected list in every row, whatever dateutil does with the
        // rule.
        EXPECT_EQ(ours, r.expected) << r.name << " (" << r.why << ")\n  ours: " << shown(ours);
        switch (r.dateutil) {
            case Dateutil::agrees:
                EXPECT_EQ(dateutil[i], std::optional<Instants>(r.expected)) << r.name;
                break;
            case Dateutil::differs:
                // An answer is required as well as a difference, so a refusal does not pass as
                // one.
                EXPECT_TRUE(dateutil[i] && *dateutil[i] != r.expected) << r.name;
                break;
            case Dateutil::refuses:
                EXPECT_FALSE(dateutil[i]) << r.name;
                break;
        }
    }
}

}  // namespace
}  // namespace olvex::platform::ical

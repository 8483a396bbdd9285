#include "platform/linux/calendar_store/ical_expansion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "time/testing/scoped_time_zone.h"
#include "time/testing/utc.h"

namespace olvex::platform::ical {
namespace {

using olvex::testing::utc;

// Ends the test program with a failure when a test is still running after a minute, so that a
// rule that never ends fails the test instead of hanging it.
class Watchdog {
  public:
    explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

  private:
    void watch() {
        std::unique_lock guard(lock_);
        if (!wake_.wait_for(guard, std::chrono::seconds(60), [this] { return done_; })) {
            std::fprintf(stderr, "still expanding after a minute: %s\n", what_.c_str());
            std::_Exit(1);
        }
    }
    std::string what_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// One event with DTSTART (a value with its parameters, "TZID=Europe/Berlin:2020...") and rules.
struct Series {
    explicit Series(const std::string& start, const std::vector<std::string>& rules) {
        std::string text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:s\r\n"
            "DTSTAMP:20260101T000000Z\r\nDTSTART" +
            start + "\r\n";
        for (const auto& rule : rules) text += "RRULE:" + rule + "\r\n";
        text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        object = parseObject(text);
        master = itemsOf(object.get(), ICAL_VEVENT_COMPONENT).at(0).master;
        shape = *shapeOf(object.get(), master);
    }
    // The starts in [from, until) and the steps they took.
    std::pair<std::vector<StoreInstant>, long> starts(StoreInstant from, StoreInstant until) {
        ExpansionBudget budget;
        std::vector<StoreInstant> out;
        for (const auto& s :
             seriesStarts(object.get(), master, shape, from, until, kMaxOccurrences, &budget)) {
            out.push_back(s.second);
        }
        return {out, kQuerySteps - budget.steps};
    }
    // The same by libical's iterator from DTSTART, every instance in turn.
    std::vector<StoreInstant> naive(StoreInstant from, StoreInstant until) {
        icaltimetype first = shape.start.time;
        first.zone = shape.start.zone.zone;
        auto rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY));
        icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
        std::vector<StoreInstant> out;
        for (int n = 0; it && n < 5000000; ++n) {
            icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            StoreInstant at = instantOf(t, shape.start.zone);
            if (at >= until) break;
            if (at >= from) out.push_back(at);
        }
        if (it) icalrecur_iterator_free(it);
        return out;
    }
    // DTSTART and every `step` seconds after it.
    std::vector<StoreInstant> lattice(StoreInstant from, StoreInstant until, double step) {
        std::vector<StoreInstant> out;
        for (StoreInstant at = instantOf(shape.start.time, shape.start.zone); at < until;
             at += step) {
            if (at >= from) out.push_back(at);
        }
        return out;
    }
    Component object;
    icalcomponent* master = nullptr;
    EventShape shape;
};

class RuleExpansionTest : public ::testing::Test {
  protected:
    olvex::testing::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(RuleExpansionTest, HostileRulesStayWithinTheBudget) {
    struct Case {
        const char* rule;
        size_t found;    // in November 2026
        long mostSteps;  // what the expansion may take
        const char* start = ":20200101T100000Z";
    };
    constexpr long kAtOnce = 0;  // recognised without a step
    const Case cases[] = {
        // Rules whose parts exclude each other.
        {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", 0, kAtOnce},
        {"FREQ=SECONDLY;BYMONTH=2,4;BYMONTHDAY=31", 0, kAtOnce},
        {"FREQ=HOURLY;BYYEARDAY=366;BYMONTH=1", 0, kAtOnce},
        {"FREQ=HOURLY;BYYEARDAY=-366;BYMONTH=2", 0, kAtOnce},
        {"FREQ=DAILY;BYDAY=1MO", 0, kAtOnce},
        {"FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=2MO", 0, kAtOnce},
        {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", 0, kAtOnce},
        {"FREQ=MONTHLY;BYMONTHDAY=31;BYSETPOS=2", 0, kAtOnce},
        {"FREQ=MONTHLY;INTERVAL=12;BYMONTH=2", 0, kAtOnce},
        {"FREQ=MONTHLY;BYMONTH=4,6", 0, kAtOnce, ":20200131T100000Z"},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", 0, kAtOnce},
        {"FREQ=YEARLY;BYMONTHDAY=30", 1, 100, ":20200210T100000Z"},  // every month's 30th
        {"FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=29", 0, kAtOnce, ":20210101T100000Z"},
        {"FREQ=MONTHLY;BYDAY=MO;BYSETPOS=6", 0, kAtOnce},
        {"FREQ=YEARLY;BYDAY=1MO;BYMONTHDAY=20", 0, kAtOnce, ":20200210T100000Z"},
        // Monthly and yearly rules that never occur (the first three in ways the quick test
        // does not know) cost at most the periods they look at: the window's, or from DTSTART
        // for a count.
        {"FREQ=YEARLY;BYWEEKNO=1;BYMONTH=6", 0, 24},
        {"FREQ=YEARLY;BYYEARDAY=1;BYDAY=53MO", 0, 24},
        {"FREQ=YEARLY;BYWEEKNO=20;BYMONTHDAY=1;BYMONTH=1;COUNT=3", 0, 7 * 12 + 12},
        {"FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3;COUNT=5", 0, 7 * 12 + 12},
        // Rules that exclude each other only on their lattice, or that are rare or dense.
        {"FREQ=SECONDLY;INTERVAL=2;BYSECOND=7", 0, kSeriesSteps},
        {"FREQ=DAILY;INTERVAL=7;BYDAY=TU", 0, 100},  // 2020-01-01 is a Wednesday
        {"FREQ=HOURLY;BYMONTH=11;BYMONTHDAY=18;BYHOUR=9", 1, 100},
        {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=10;BYMINUTE=0;BYSECOND=0", 0, 100},
        {"FREQ=WEEKLY;BYMONTH=2;BYDAY=MO,TU,WE,TH,FR,SA,SU;BYHOUR=0,6,12,18;BYMINUTE=0,30", 0, 100},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO", 0, 100},
        {"FREQ=SECONDLY", kMaxOccurrences, 5 * kMaxOccurrences},
        {"FREQ=SECONDLY;INTERVAL=3600", 720, 3 * 720 + 100},
        {"FREQ=SECONDLY", 30, 200, ";VALUE=DATE:20200101"},
        {"FREQ=MINUTELY;COUNT=100000000", 0, kSeriesSteps},
    };
    for (const auto& c : cases) {
        Watchdog watchdog(c.rule);
        Series series(c.start, {c.rule});
        auto [starts, steps] = series.starts(utc(2026, 11, 1), utc(2026, 12, 1));
        EXPECT_EQ(starts.size(), c.found) << c.rule;
        EXPECT_LE(steps, c.mostSteps) << c.rule;
    }
}

TEST_F(RuleExpansionTest, ManyRulesOfOneSeriesShareItsBounds) {
    std::vector<std::string> rules;
    for (int i = 1; i <= 200; ++i) rules.push_back("FREQ=SECONDLY;INTERVAL=" + std::to_string(i));
    Watchdog watchdog("200 rules by the second");
    Series series(":20200101T000000Z", rules);
    auto [starts, steps] = series.starts(utc(2026, 11, 18), utc(2026, 11, 25));
    ASSERT_EQ(starts.size(), kMaxOccurrences);
    EXPECT_EQ(starts.front(), utc(2026, 11, 18));
    EXPECT_EQ(starts.back(), utc(2026, 11, 18) + kMaxOccurrences - 1);
    EXPECT_LE(steps, kSeriesSteps);
}

TEST_F(RuleExpansionTest, RulesTakenUpAtTheWindowKeepTheirOwnInstants) {
    // By the second from years before: every instant of the window, on DTSTART's lattice.
    Series everySecond(":20200101T000000Z", {"FREQ=SECONDLY"});
    auto [seconds, steps] = everySecond.starts(utc(2026, 11, 18, 9), utc(2026, 11, 18, 9, 1));
    ASSERT_EQ(seconds.size(), 60u);
    EXPECT_EQ(seconds.front(), utc(2026, 11, 18, 9));
    Series sevens(":20200101T000003Z", {"FREQ=SECONDLY;INTERVAL=7"});
    auto [seven, _] = sevens.starts(utc(2026, 11, 18, 9), utc(2026, 11, 18, 9, 1));
    ASSERT_FALSE(seven.empty());
    for (StoreInstant at : seven) {
        EXPECT_EQ(static_cast<long long>(at - utc(2020, 1, 1, 0, 0, 3)) % 7, 0) << at;
    }
    EXPECT_LT(seven.front(), utc(2026, 11, 18, 9) + 7);

    // Every seven minutes from 10:05 in 2020 is 10:12, 10:19, ... on 2026-11-18, whether the
    // window starts on the rule's minutes or not.
    Series minutes(":20200101T100500Z", {"FREQ=MINUTELY;INTERVAL=7"});
    for (StoreInstant from : {utc(2026, 11, 18, 10), utc(2026, 11, 18, 10, 1, 30)}) {
        auto [found, used] = minutes.starts(from, from + 3600);
        EXPECT_EQ(found, minutes.lattice(from, from + 3600, 7 * 60)) << from;
    }
    // In a zone that changes its clocks, a rule finer than a day steps in elapsed time.
    Series berlin(";TZID=Europe/Berlin:20200101T100500", {"FREQ=MINUTELY;INTERVAL=7"});
    auto [found, used] = berlin.starts(utc(2026, 11, 18, 9), utc(2026, 11, 18, 10));
    EXPECT_EQ(found, berlin.lattice(utc(2026, 11, 18, 9), utc(2026, 11, 18, 10), 7 * 60));
}

TEST_F(RuleExpansionTest, ResumedRulesMatchTheirWholeExpansion) {
    // Against libical's iterator from DTSTART, except for the finer frequencies in a zone with
    // changes of clocks, which libical steps in wall time (and moves by an hour at each gap):
    // those are compared with DTSTART plus whole intervals.
    struct Frequency {
        const char* name;
        const char* start;       // DTSTART, before the window by more than the resume margin
        StoreInstant from, to;   // the window
        const char* parts = "";  // further parts of the rule
        double unit = 0;         // the seconds of an interval for the elapsed ones
    };
    const Frequency frequencies[] = {
        {"SECONDLY", ";TZID=Europe/Berlin:20261020T081503", utc(2026, 10, 25), utc(2026, 10, 25, 2),
         "", 1},
        {"SECONDLY", ":20261115T081503Z", utc(2026, 11, 18, 9), utc(2026, 11, 18, 10)},
        {"MINUTELY", ";TZID=Europe/Berlin:20260901T081503", utc(2026, 11, 18), utc(2026, 11, 19),
         "", 60},
        {"MINUTELY", ":20260901T081503Z", utc(2026, 11, 18), utc(2026, 11, 19), ";BYSECOND=5,50"},
        {"HOURLY", ";TZID=Europe/Berlin:20250301T081503", utc(2026, 10, 20), utc(2026, 11, 20), "",
         3600},
        {"HOURLY", ":20250301T081503Z", utc(2026, 10, 20), utc(2026, 11, 20), ";BYMINUTE=0,45"},
        {"DAILY", ";TZID=Europe/Berlin:20200105T081500", utc(2026, 9, 1), utc(2026, 12, 1)},
        {"DAILY", ";TZID=Europe/Berlin:20200105T081500", utc(2026, 9, 1), utc(2026, 12, 1),
         ";BYHOUR=7,19;BYDAY=MO,TH"},
        {"DAILY", ";VALUE=DATE:20200105", utc(2026, 9, 1), utc(2026, 12, 1)},
        {"WEEKLY", ";TZID=Europe/Berlin:20200105T081500", utc(2026, 1, 1), utc(2027, 1, 1)},
        {"WEEKLY", ";TZID=Europe/Berlin:20200108T081500", utc(2026, 1, 1), utc(2027, 1, 1),
         ";BYDAY=MO,FR,SU;WKST=SU"},
        {"WEEKLY", ";VALUE=DATE:20200108", utc(2026, 1, 1), utc(2027, 1, 1), ";BYDAY=TU,SA"},
        {"MONTHLY", ";TZID=Europe/Berlin:20200131T081500", utc(2025, 1, 1), utc(2028, 1, 1)},
        {"MONTHLY", ";TZID=Europe/Berlin:20200131T081500", utc(2025, 1, 1), utc(2028, 1, 1),
         ";BYDAY=-1FR,2MO"},
        {"YEARLY", ";TZID=Europe/Berlin:20000229T081500", utc(2024, 1, 1), utc(2060, 1, 1)},
        {"YEARLY", ";VALUE=DATE:20000310", utc(2024, 1, 1), utc(2060, 1, 1),
         ";BYMONTH=3,10;BYDAY=-1SU"},
    };
    for (const auto& f : frequencies) {
        for (int interval : {1, 2, 7, 13}) {
            std::string rule =
                std::string("FREQ=") + f.name + ";INTERVAL=" + std::to_string(interval) + f.parts;
            Watchdog watchdog(rule);
            Series series(f.start, {rule});
            auto [found, steps] = series.starts(f.from, f.to);
            auto expected = f.unit > 0 ? series.lattice(f.from, f.to, f.unit * interval)
                                       : series.naive(f.from, f.to);
            if (expected.size() > kMaxOccurrences) expected.resize(kMaxOccurrences);
            EXPECT_EQ(found, expected) << rule << " from " << f.start;
            EXPECT_LE(steps, kSeriesSteps) << rule;
        }
    }
}

TEST_F(RuleExpansionTest, LongDateListsAreReadToTheirLastValue) {
    // Hourly from 2020; one line of 400,000 hours, written folded as a client would.
    auto hours = [](const std::string& name, const std::string& extra) {
        std::string line = name + ":";
        char value[32];
        for (long i = 0; i < 400000; ++i) {
            std::time_t t = 1577836800 + i * 3600;
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(value, sizeof value, "%Y%m%dT%H%M%SZ", &tm);
            if (i) line += ",";
            line += value;
        }
        std::string folded;
        for (size_t at = 0; at < line.size(); at += 74) {
            folded += (at ? "\r\n " : "") + line.substr(at, 74);
        }
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:s\r\n"
               "DTSTAMP:20260101T000000Z\r\nDTSTART:20200101T000000Z\r\n" +
               extra + folded + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    const StoreInstant last = utc(2020, 1, 1) + 399999 * 3600.0;
    auto startsOf = [&](const std::string& text) {
        auto object = parseObject(text);
        auto* master = itemsOf(object.get(), ICAL_VEVENT_COMPONENT).at(0).master;
        auto shape = *shapeOf(object.get(), master);
        std::vector<StoreInstant> out;
        for (const auto& s : seriesStarts(object.get(), master, shape, last - 7200, last + 7201))
            out.push_back(s.second);
        return out;
    };
    Watchdog watchdog("400,000 dates");
    // The 400,000th extra date is an occurrence, and the 400,000th exclusion excludes.
    EXPECT_EQ(startsOf(hours("RDATE", "")),
              (std::vector<StoreInstant>{last - 7200, last - 3600, last}));
    EXPECT_EQ(startsOf(hours("EXDATE", "RRULE:FREQ=HOURLY\r\n")),
              (std::vector<StoreInstant>{last + 3600, last + 7200}));
}

TEST_F(RuleExpansionTest, LongDateListsOfAnItemNeverReachLibicalsParser) {
    // Daily at 09:00 UTC from 1 January 2020 as 600 extra dates of a single event, and a zone
    // whose observance has as many.
    std::string days;
    for (int i = 0; i < 600; ++i) {
        std::time_t t = 1577869200 + i * 86400L;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char value[32];
        std::strftime(value, sizeof value, "%Y%m%dT%H%M%SZ", &tm);
        if (i) days += ',';
        days += value;
    }
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Far\r\n"
        "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n"
        "RDATE:" +
        days +
        "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:s\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20191231T090000Z\r\nRDATE:" +
        days +
        "\r\n"
        // a file's own line of the name the reading uses is no list of dates
        "X-OLVEX-DATES:RDATE:20210601T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto count = [](icalcomponent* c, icalproperty_kind kind) {
        size_t n = 0;
        for (icalproperty* p = icalcomponent_get_first_property(c, kind); p;
             p = icalcomponent_get_next_property(c, kind))
            ++n;
        return n;
    };
    for (Dates dates : {Dates::listing, Dates::whole}) {
        SCOPED_TRACE(dates == Dates::listing ? "listing" : "whole");
        auto object = parseObject(text, dates);
        ASSERT_TRUE(object);
        auto* master = itemsOf(object.get(), ICAL_VEVENT_COMPONENT).at(0).master;
        icalcomponent* zone = icalcomponent_get_first_component(
            icalcomponent_get_first_component(object.get(), ICAL_VTIMEZONE_COMPONENT),
            ICAL_XSTANDARD_COMPONENT);
        // The item's list reaches libical only for an edit; the zone's always, whole.
        EXPECT_EQ(count(master, ICAL_RDATE_PROPERTY), dates == Dates::whole ? 600u : 0u);
        EXPECT_EQ(count(zone, ICAL_RDATE_PROPERTY), 600u);
        EXPECT_EQ(hasLongDateList(master, ICAL_RDATE_PROPERTY), dates == Dates::listing);
        auto shape = *shapeOf(object.get(), master);
        std::vector<StoreInstant> found;
        for (const auto& s :
             seriesStarts(object.get(), master, shape, utc(2021, 5, 30), utc(2021, 6, 3)))
            found.push_back(s.second);
        EXPECT_EQ(found, (std::vector<StoreInstant>{utc(2021, 5, 30, 9), utc(2021, 5, 31, 9),
                                                    utc(2021, 6, 1, 9), utc(2021, 6, 2, 9)}));
        // The last value counts; nothing comes after it.
        found.clear();
        for (const auto& s :
             seriesStarts(object.get(), master, shape, utc(2021, 8, 20), utc(2021, 8, 30)))
            found.push_back(s.second);
        EXPECT_EQ(found, (std::vector<StoreInstant>{utc(2021, 8, 20, 9), utc(2021, 8, 21, 9),
                                                    utc(2021, 8, 22, 9)}));
    }
}

TEST_F(RuleExpansionTest, CountedRulesCountFromTheirStart) {
    // COUNT cannot be taken up at the window: the instances before it are counted.
    Series counted(":20261101T000000Z", {"FREQ=MINUTELY;INTERVAL=7;COUNT=5000"});
    auto [found, steps] = counted.starts(utc(2026, 11, 25), utc(2026, 12, 1));
    EXPECT_EQ(found, counted.naive(utc(2026, 11, 25), utc(2026, 12, 1)));
    EXPECT_EQ(found.back(), utc(2026, 11, 1) + 4999 * 7 * 60);
    icalrecurrencetype rule = icalrecurrencetype_from_string("FREQ=HOURLY;INTERVAL=5;COUNT=40");
    EXPECT_EQ(instancesBefore(counted.shape, rule, utc(2026, 11, 2)), 5);
}

}  // namespace
}  // namespace olvex::platform::ical

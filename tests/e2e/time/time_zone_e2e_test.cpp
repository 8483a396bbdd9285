// The process's time zone end to end: olvex-apple where the zone database is missing (hidden in a
// private mount namespace) gives the same local times, and writes the same zones, as with it;
// a TZ that names no zone fails the commands that need local time and no other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"

namespace olvex::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The one calendar object file of a folder.
std::string onlyObject(const fs::path& dir) {
    std::vector<fs::path> objects;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".ics") objects.push_back(entry.path());
    }
    EXPECT_EQ(objects.size(), 1u) << dir;
    return objects.empty() ? "" : readText(objects[0]);
}

// A HOME with one calendar and one reminder list.
fs::path profile(const std::string& name) {
    fs::path home = scratchDirectory(name);
    fs::create_directories(home / "Library/Calendars/Local/work");
    fs::create_directories(home / "Library/Reminders/Local/errands");
    return home;
}

// The record without its id, which differs between two HOMEs.
json withoutIds(json record) {
    if (record.is_object()) {
        record.erase("id");
        for (auto& [key, value] : record.items()) value = withoutIds(value);
    } else if (record.is_array()) {
        for (auto& value : record) value = withoutIds(value);
    }
    return record;
}

// olvex-apple in a mount namespace of its own in which the zone directory is an empty tmpfs (as
// root, or as a user namespace's root); the shell checks that a zone file is really gone.
Outcome runWithoutZoneFiles(const std::vector<std::string>& words, const RunOptions& options) {
    std::vector<std::string> wrapped{"--mount"};
    if (::geteuid() != 0) wrapped.push_back("--map-root-user");
    wrapped.insert(wrapped.end(),
                   {"/bin/sh", "-c",
                    "mount -t tmpfs none /usr/share/zoneinfo && "
                    "test ! -e /usr/share/zoneinfo/Europe/Berlin && exec \"$0\" \"$@\"",
                    olvexApplePath()});
    wrapped.insert(wrapped.end(), words.begin(), words.end());
    RunOptions outer = options;
    outer.program = "/usr/bin/unshare";
    return run(wrapped, outer);
}

TEST(TimeZoneE2E, WithoutTheZoneFilesLocalTimesAndWrittenZonesStayTheSame) {
    for (const char* tz : {"America/New_York", "Europe/Berlin", "Australia/Sydney"}) {
        SCOPED_TRACE(tz);
        fs::path withFiles = profile(std::string("with-") + tz);
        fs::path without = profile(std::string("without-") + tz);
        const std::vector<std::vector<std::string>> commands = {
            {"calendar", "create", "--title", "Lunch", "--start", "2027-01-09T10:00"},
            {"reminders", "create", "--title", "Pay", "--due", "2027-07-09T17:30"},
            {"calendar", "events", "--from", "2027-01-01", "--to", "2027-02-01"},
            {"reminders", "list"},
        };
        for (const auto& words : commands) {
            Outcome expected = run(words, {withFiles.string(), tz});
            Outcome outcome = runWithoutZoneFiles(words, {without.string(), tz});
            ASSERT_EQ(expected.status, 0) << words[0] << " " << words[1] << ": " << expected.err;
            ASSERT_EQ(outcome.status, 0) << words[0] << " " << words[1] << ": " << outcome.err;
            EXPECT_EQ(withoutIds(outcome.outJson()), withoutIds(expected.outJson()))
                << words[0] << " " << words[1];
        }
        // The files name the zone, and carry its definition, as they do with the zone files.
        const std::string event = onlyObject(without / "Library/Calendars/Local/work");
        EXPECT_NE(event.find("DTSTART;TZID=" + std::string(tz) + ":20270109T100000"),
                  std::string::npos)
            << event;
        EXPECT_NE(event.find("BEGIN:VTIMEZONE"), std::string::npos) << event;
        EXPECT_NE(event.find("TZID:" + std::string(tz)), std::string::npos) << event;
        const std::string reminder = onlyObject(without / "Library/Reminders/Local/errands");
        EXPECT_NE(reminder.find("DUE;TZID=" + std::string(tz) + ":20270709T173000"),
                  std::string::npos)
            << reminder;
    }
}

// Reads the VTIMEZONE of each calendar file given with python3-icalendar and prints one JSON
// object per file: its changes of offset from 1970 to 2037 as [UTC instant, offset before,
// offset after] (expanded with python3-dateutil, each rule's UTC UNTIL compared with its onsets
// in UTC), and what makes it invalid. Then the same changes of the zone file of the name given
// first, found by Python's own zoneinfo.
const char* kZoneTransitions = R"(
import datetime as dt, json, sys, zoneinfo
import dateutil.rrule, icalendar
UTC = dt.timezone.utc
FIRST, END = dt.datetime(1970, 1, 1), dt.datetime(2038, 1, 1)

def as_list(value):
    return value if isinstance(value, list) else [value]

def written(path):
    cal = icalendar.Calendar.from_ical(open(path, 'rb').read())
    changes, problems = set(), []
    for zone in cal.walk('VTIMEZONE'):
        for o in zone.walk():
            if o.name not in ('STANDARD', 'DAYLIGHT'):
                continue
            if not str(o.get('TZNAME', '')):
                problems.append('no TZNAME in %s %s' % (o.name, o['DTSTART'].to_ical().decode()))
            before, after = o['TZOFFSETFROM'].td, o['TZOFFSETTO'].td
            start = o['DTSTART'].dt
            onsets = [start]
            for rdate in as_list(o.get('RDATE', [])):
                onsets += [d.dt for d in rdate.dts]
            for rule in as_list(o.get('RRULE', [])):
                until = rule.get('UNTIL')
                until = until[0] if until else None
                if until is not None and until.utcoffset() != dt.timedelta(0):
                    problems.append('UNTIL not in UTC: ' + rule.to_ical().decode())
                parts = {k: v for k, v in rule.items() if k != 'UNTIL'}
                text = icalendar.vRecur(parts).to_ical().decode()
                for onset in dateutil.rrule.rrulestr(text, dtstart=start, cache=False).between(
                        start, END, inc=True):
                    if until is None or (onset - before).replace(tzinfo=UTC) <= until:
                        onsets.append(onset)
            for onset in onsets:
                instant = onset - before
                if FIRST <= instant < END and before != after:
                    changes.add((instant.isoformat(), int(before.total_seconds()),
                                 int(after.total_seconds())))
    return {'changes': sorted(changes), 'problems': problems}

def zone_file(name):
    zone = zoneinfo.ZoneInfo(name)
    offset = lambda s: int(dt.datetime.fromtimestamp(s, zone).utcoffset().total_seconds())
    first, end = (int(t.replace(tzinfo=UTC).timestamp()) for t in (FIRST, END))
    changes, step = [], 6 * 3600
    for t in range(first, end, step):
        if offset(t + step) != offset(t):
            low, high = t, t + step
            while high - low > 1:
                mid = (low + high) // 2
                low, high = (mid, high) if offset(mid) == offset(t) else (low, mid)
            when = dt.datetime.fromtimestamp(high, UTC).replace(tzinfo=None)
            changes.append((when.isoformat(), offset(low), offset(high)))
    return {'changes': changes, 'problems': []}

print(json.dumps([written(path) for path in sys.argv[2:]] + [zone_file(sys.argv[1])]))
)";

TEST(TimeZoneE2E, ZonesWrittenWithoutTheZoneFilesChangeWhenTheZoneFilesSay) {
    // The zones of the other test, one that left its daylight time (Sao Paulo, 2019), one that
    // changed its offset for good twice (Moscow, 2011 and 2014) and one without changes since.
    for (const char* tz : {"America/New_York", "Europe/Berlin", "Australia/Sydney",
                           "America/Sao_Paulo", "Europe/Moscow", "Asia/Kolkata"}) {
        SCOPED_TRACE(tz);
        fs::path home = profile(std::string("zone-without-") + tz);
        Outcome made = runWithoutZoneFiles(
            {"calendar", "create", "--title", "Lunch", "--start", "2027-01-09T10:00"},
            {home.string(), tz});
        ASSERT_EQ(made.status, 0) << made.err;
        const fs::path folder = home / "Library/Calendars/Local/work";
        ASSERT_FALSE(fs::is_empty(folder));
        const fs::path file = fs::directory_iterator(folder)->path();
        Outcome read =
            run({"-c", kZoneTransitions, tz, file.string()}, {.program = "/usr/bin/python3"});
        ASSERT_EQ(read.status, 0) << read.err;
        json zones = read.outJson();
        ASSERT_EQ(zones.size(), 2u);
        EXPECT_EQ(zones[0]["problems"], json::array()) << onlyObject(folder);
        EXPECT_EQ(zones[0]["changes"], zones[1]["changes"]);
        if (std::string(tz) != "Asia/Kolkata") {
            EXPECT_GT(zones[1]["changes"].size(), 2u) << "the zone file's changes were found";
        }
    }
}

TEST(TimeZoneE2E, AZoneNobodyKnowsFailsOnlyTheCommandsThatNeedLocalTime) {
    fs::path home = profile("unknown-zone");
    const RunOptions unknown{home.string(), "Nowhere/Land"};
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"calendar", "events"},
             {"calendar", "create", "--title", "Lunch", "--start", "2027-01-09T10:00:00-05:00"},
             {"reminders", "create", "--title", "Pay"},
             {"--modes", "notes=read", "notes", "folders"},
         }) {
        Outcome outcome = run(words, unknown);
        EXPECT_EQ(outcome.status, 1) << words[0] << " " << words[1];
        EXPECT_EQ(outcome.out, "");
        json error = outcome.errJson();
        EXPECT_EQ(error.value("error", ""), "failed") << outcome.err;
        EXPECT_NE(error.value("message", "").find("(Nowhere/Land)"), std::string::npos)
            << outcome.err;
    }
    // Nothing was written.
    EXPECT_TRUE(fs::is_empty(home / "Library/Calendars/Local/work"));
    EXPECT_TRUE(fs::is_empty(home / "Library/Reminders/Local/errands"));

    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--version"}, {"status"}, {"contacts", "search", "anyone"}}) {
        Outcome outcome = run(words, unknown);
        EXPECT_EQ(outcome.status, 0) << words[0] << ": " << outcome.err;
    }

    // The tool server stays up and answers the call as a tool error.
    Outcome session = run(
        {"mcp"},
        {.home = home.string(),
         .tz = "Nowhere/Land",
         .input =
             R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})"
             "\n"
             R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mac_calendar_search","arguments":{}}})"
             "\n"});
    EXPECT_EQ(session.status, 0) << session.err;
    std::string last = session.out.substr(session.out.rfind('\n', session.out.size() - 2) + 1);
    json answer = json::parse(last);
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["result"]["isError"], true) << last;
    EXPECT_NE(last.find("Nowhere/Land"), std::string::npos) << last;
}

}  // namespace
}  // namespace olvex::e2e

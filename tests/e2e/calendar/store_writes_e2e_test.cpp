// Every write of olvex-apple on real-world-shaped files keeps every byte it was not asked to
// change, compared as text; khal, todoman and python3-icalendar still read what it wrote, and
// read the changed values.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "harness.h"

extern char** environ;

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

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> visibleFiles(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name[0] != '.' && name != "displayname") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the part of a file a write may not touch --------------------------------------------------

// What a write may change of one item: its lines of these names (in each of its components; a
// component name drops such components inside it), its overrides whose RECURRENCE-ID holds one of
// dropRids, or the whole item.
struct ItemChange {
    std::string uid;
    std::set<std::string> names;
    std::set<std::string> dropRids = {};
    bool goes = false;
};

// A file's content lines as they stand: each with its folded continuation lines and line end.
std::vector<std::string> contentLines(const std::string& text, size_t from) {
    std::vector<std::string> out;
    char lineEnd = text.find('\n') == std::string::npos ? '\r' : '\n';
    while (from < text.size()) {
        size_t end = text.find(lineEnd, from);
        end = end == std::string::npos ? text.size() : end + 1;
        if (!out.empty() && (text[from] == ' ' || text[from] == '\t')) {
            out.back() += text.substr(from, end - from);
        } else {
            out.push_back(text.substr(from, end - from));
        }
        from = end;
    }
    return out;
}

std::string nameOf(const std::string& line) {
    std::string name = line.substr(0, line.find_first_of(";:\r\n"));
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    return name;
}

std::string valueOf(const std::string& line) {
    size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

std::string outsideOneByOne(const std::string& text, const std::vector<ItemChange>& changes);

// The text less what the changes allow to differ, every other byte as it stands. Of a file of
// several VCALENDAR objects, one left with nothing but zones may go.
std::string outside(const std::string& text, const std::vector<ItemChange>& changes) {
    std::string kept = outsideOneByOne(text, changes);
    auto lines = contentLines(kept, kept.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    std::vector<std::pair<std::string, bool>> objects;  // text, holds more than zones
    std::string out = kept.substr(0, kept.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    int depth = 0;
    for (const auto& line : lines) {
        std::string name = nameOf(line);
        if (depth == 0 && name == "BEGIN") objects.push_back({"", false});
        if (objects.empty()) {
            out += line;
            continue;
        }
        if (depth == 1 && name == "BEGIN" && valueOf(line) != "VTIMEZONE")
            objects.back().second = true;
        depth += name == "BEGIN" ? 1 : name == "END" ? -1 : 0;
        objects.back().first += line;
    }
    for (const auto& [object, holds] : objects) {
        if (holds || objects.size() == 1) out += object;
    }
    return out;
}

// The first property allowed once that a component of the text holds twice; empty when none.
std::string twiceInOne(const std::string& text) {
    static const std::set<std::string> kOnce = {
        "SUMMARY",  "LOCATION", "DESCRIPTION", "URL",           "DTSTART",
        "DTEND",    "DUE",      "STATUS",      "PRIORITY",      "UID",
        "SEQUENCE", "DTSTAMP",  "CREATED",     "LAST-MODIFIED", "RECURRENCE-ID"};
    std::vector<std::map<std::string, int>> open;
    for (const auto& line : contentLines(text, 0)) {
        std::string name = nameOf(line);
        if (name == "BEGIN") {
            open.emplace_back();
        } else if (name == "END") {
            if (!open.empty()) open.pop_back();
        } else if (!open.empty() && kOnce.count(name) && ++open.back()[name] > 1) {
            return name;
        }
    }
    return "";
}

std::string outsideOneByOne(const std::string& text, const std::vector<ItemChange>& changes) {
    size_t bom = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    auto lines = contentLines(text, bom);
    std::string out = text.substr(0, bom);
    int depth = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name = nameOf(lines[i]);
        if (name == "BEGIN" && depth == 1) {
            // A component of the VCALENDAR: its lines up to its END.
            size_t end = i;
            for (int d = 0; end < lines.size(); ++end) {
                std::string n = nameOf(lines[end]);
                d += n == "BEGIN" ? 1 : n == "END" ? -1 : 0;
                if (d == 0) break;
            }
            std::vector<std::string> block(lines.begin() + i,
                                           lines.begin() + std::min(end + 1, lines.size()));
            i = end;
            std::string uid, rid;
            for (size_t k = 1, d = 0; k < block.size(); ++k) {
                std::string n = nameOf(block[k]);
                d += n == "BEGIN" ? 1 : n == "END" ? -1 : 0;
                if (d == 0 && n == "UID") uid = valueOf(block[k]);
                if (d == 0 && n == "RECURRENCE-ID") rid = valueOf(block[k]);
            }
            auto change = std::find_if(changes.begin(), changes.end(),
                                       [&](const ItemChange& c) { return c.uid == uid; });
            if (change == changes.end()) {
                for (const auto& l : block) out += l;
                continue;
            }
            if (change->goes) continue;
            if (!rid.empty() &&
                std::any_of(change->dropRids.begin(), change->dropRids.end(),
                            [&](const std::string& r) { return rid.find(r) != std::string::npos; }))
                continue;
            for (size_t k = 0, d = 0; k < block.size(); ++k) {
                std::string n = nameOf(block[k]);
                if (d == 1 && n == "BEGIN" && change->names.count(valueOf(block[k]))) {
                    // a component the write may rewrite whole
                    for (int dd = 0; k < block.size(); ++k) {
                        std::string m = nameOf(block[k]);
                        dd += m == "BEGIN" ? 1 : m == "END" ? -1 : 0;
                        if (dd == 0) break;
                    }
                    continue;
                }
                if (n == "END") --d;
                if (!(d == 1 && change->names.count(n))) out += block[k];
                if (n == "BEGIN") ++d;
            }
            continue;
        }
        if (name == "BEGIN") ++depth;
        if (name == "END") --depth;
        out += lines[i];
    }
    return out;
}

TEST(OutsideTheChange, KeepsEveryOtherByte) {
    const std::string text =
        "\xEF\xBB\xBF"
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:x\r\n y\r\nBEGIN:VALARM\r\n"
        "TRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:a\r\n"
        "RECURRENCE-ID:20261118T100000Z\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:b\r\nEND:VTODO\r\n"
        "END:VCALENDAR\r\n";
    EXPECT_EQ(outside(text, {}), text);
    EXPECT_EQ(outside(text, {{"a", {"SUMMARY", "VALARM"}, {"20261118"}}}),
              "\xEF\xBB\xBF"
              "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:b\r\n"
              "END:VTODO\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(outside(text, {{"b", {}, {}, true}}),
              text.substr(0, text.find("BEGIN:VTODO")) + "END:VCALENDAR\r\n");
}

// The component of the VCALENDAR that holds `what`, its lines as they stand; empty when none does.
std::string componentHolding(const std::string& text, const std::string& what) {
    std::string block;
    int depth = 0;
    for (const auto& line : contentLines(text, text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0)) {
        std::string name = nameOf(line);
        if (name == "BEGIN" && depth == 1) block.clear();
        if (name == "BEGIN") ++depth;
        if (depth >= 2) block += line;
        if (name == "END" && --depth == 1 && block.find(what) != std::string::npos) return block;
    }
    return "";
}

// ---- the files
// -----------------------------------------------------------------------------------

const std::string kBerlin =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\n"
    "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:19700329T020000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
    "END:DAYLIGHT\nEND:VTIMEZONE\n";

// A weekly series from Wednesday 18 November 10:00, six times, the 2 December excluded and the
// 9 December moved to the 10th at 15:00; and a single event beside it. @ is the case's number.
const std::string kEvents =
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example Corp//Handmade 1.0//EN\nX-WR-CALNAME:Mixed\n" +
    kBerlin +
    "BEGIN:VEVENT\nUID:rich-@\nDTSTAMP:20260101T000000Z\nCREATED:20251201T000000Z\n"
    "DTSTART;TZID=Europe/Berlin:20261118T100000\nDTEND;TZID=Europe/Berlin:20261118T110000\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\nEXDATE;TZID=Europe/Berlin:20261202T100000\nSUMMARY:Rich\n"
    "LOCATION:Room 1\n"
    "DESCRIPTION:A description long enough that the program which wrote it had t\n"
    " o fold it over two lines\\, with an escaped comma\n"
    "STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<p>Hello</p>\nUNKNOWNPROP:keep me\n"
    "CATEGORIES:admin,money\nRESOURCES:projector,whiteboard\nX-OLD;X-PARAM=\"a;b:c\":value\n"
    "REQUEST-STATUS:2.0;Success\nCOLOR:turquoise\n"
    "CONFERENCE;VALUE=URI;FEATURE=AUDIO,VIDEO:https://meet.example.com/rich\n"
    "IMAGE;VALUE=URI;DISPLAY=BADGE:https://example.com/badge.png\n"
    "ATTACH;DERIVED=TRUE:https://example.com/agenda.pdf\n"
    "BEGIN:VLOCATION\nUID:loc-@\nNAME:Room 1\nEND:VLOCATION\n"
    "BEGIN:PARTICIPANT\nUID:part-@\nPARTICIPANT-TYPE:SPEAKER\n"
    "CALENDAR-ADDRESS:mailto:ann@example.com\nEND:PARTICIPANT\n"
    "BEGIN:X-FOO-COMP\nX-FOO:bar\nEND:X-FOO-COMP\n"
    "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Rich\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:rich-@\nDTSTAMP:20260101T000000Z\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20261209T100000\n"
    "DTSTART;TZID=Europe/Berlin:20261210T150000\nDTEND;TZID=Europe/Berlin:20261210T160000\n"
    "SUMMARY:Rich moved\nX-MOVED;X-WHY=\"late:train\":yes\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:sib-@\nDTSTAMP:20260101T000000Z\nDTSTART:20261119T130000Z\n"
    "DTEND:20261119T140000Z\nSUMMARY:Sibling\nCATEGORIES:a,b\nUNKNOWNPROP:also kept\n"
    "END:VEVENT\nEND:VCALENDAR\n";

const std::string kTodos =
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example Corp//Handmade 1.0//EN\n"
    "BEGIN:VTODO\nUID:pay-@\nDTSTAMP:20260101T000000Z\nCREATED:20251201T000000Z\n"
    "SUMMARY:Pay rent\nDUE;VALUE=DATE:20261120\nSTATUS:NEEDS-ACTION\nPRIORITY:5\n"
    "CATEGORIES:admin,money\nRESOURCES:bank\nUNKNOWNPROP:keep me\n"
    "STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<b>rent</b>\n"
    "X-OLD;X-PARAM=\"a;b:c\":value\nREQUEST-STATUS:2.0;Success\nCOLOR:red\n"
    "DESCRIPTION:A note long enough that the program which wrote it had to fold i\n"
    " t over two lines\nBEGIN:X-FOO-COMP\nX-FOO:bar\nEND:X-FOO-COMP\nEND:VTODO\n"
    "BEGIN:VTODO\nUID:bins-@\nDTSTAMP:20260101T000000Z\nSUMMARY:Bins\n"
    "CATEGORIES:home,weekly\nSTATUS:NEEDS-ACTION\nEND:VTODO\nEND:VCALENDAR\n";

// The shape of a file as the programs that share a calendar write it: line ends, a BOM, the
// components' order, values libical does not read, what else the file holds.
struct Variant {
    const char* name;
    std::string newline = "\n";  // "\n", "\r\n" or "\r"
    bool bom = false;
    bool together =
        false;  // both items in one file, which khal and todoman skip (one item per file)
    // Applied to the LF text of kEvents or kTodos before the rest of the shape.
    std::string (*edit)(std::string) = nullptr;
    bool secondObject = false;  // each file ends with a VCALENDAR object of an item of its own
    // khal and todoman read the files (they read neither a BOM, nor two items or objects in a
    // file, nor CR-only line ends)
    bool clients() const { return !bom && !together && newline != "\r" && !secondObject; }
};

// Exchange and Google write properties without a value, which libical does not read.
std::string withEmptyValues(std::string text) {
    text = replaceAll(text, "LOCATION:Room 1\n", "LOCATION:\nURL:\n");
    text =
        replaceAll(text,
                   "DESCRIPTION:A description long enough that the program which wrote it had t\n"
                   " o fold it over two lines\\, with an escaped comma\n",
                   "DESCRIPTION:\n");
    text =
        replaceAll(text,
                   "DESCRIPTION:A note long enough that the program which wrote it had to fold i\n"
                   " t over two lines\n",
                   "DESCRIPTION:\nURL:\n");
    // the override of the 10 December and the sibling too
    text = replaceAll(text, "SUMMARY:Rich moved\n", "SUMMARY:Rich moved\nLOCATION:\n");
    return replaceAll(text, "SUMMARY:Sibling\n", "SUMMARY:Sibling\nDESCRIPTION:\n");
}
// RFC 5545 puts no order on a calendar's components: Evolution and Google write zones last.
std::string withZoneLast(std::string text) {
    if (text.find(kBerlin) == std::string::npos) return text;
    return replaceAll(replaceAll(text, kBerlin, ""), "END:VCALENDAR\n",
                      kBerlin + "END:VCALENDAR\n");
}
std::string withZoneBetween(std::string text) {
    if (text.find(kBerlin) == std::string::npos) return text;
    const std::string override =
        "BEGIN:VEVENT\nUID:rich-@\nDTSTAMP:20260101T000000Z\nRECURRENCE-ID";
    return replaceAll(replaceAll(text, kBerlin, ""), override, kBerlin + override);
}
// The names of the writer's own bookkeeping, as a file may carry them with any value.
std::string withWritersNames(std::string text) {
    text = replaceAll(text, "VERSION:2.0\n", "VERSION:2.0\nX-OLVEX-EDIT-MARK:0\n");
    text = replaceAll(text, "UNKNOWNPROP:keep me\n",
                      "UNKNOWNPROP:keep me\nX-OLVEX-EDIT-MARK:1\nX-LIC-ERROR:the file's own\n");
    return replaceAll(text, "SUMMARY:Sibling\n", "SUMMARY:Sibling\nX-OLVEX-EDIT-MARK;X-A=b:x\n");
}

// The text less the lines of those names that withWritersNames puts into a file.
std::string withoutFilesOwnNames(std::string text) {
    for (const char* own : {"X-OLVEX-EDIT-MARK:0", "X-OLVEX-EDIT-MARK:1",
                            "X-LIC-ERROR:the file's own", "X-OLVEX-EDIT-MARK;X-A=b:x"})
        text = replaceAll(text, own, "");
    return text;
}

const Variant kVariants[] = {
    {.name = "LF, two items in a file", .together = true},
    {.name = "CRLF, an item per file", .newline = "\r\n"},
    {.name = "CRLF with BOM, an item per file", .newline = "\r\n", .bom = true},
    {.name = "CR, an item per file", .newline = "\r"},
    {.name = "empty values, an item per file", .edit = withEmptyValues},
    {.name = "empty values, two items in a file", .together = true, .edit = withEmptyValues},
    {.name = "zone last, an item per file", .edit = withZoneLast},
    {.name = "zone between, two items in a file", .together = true, .edit = withZoneBetween},
    {.name = "the writer's names, CRLF, an item per file",
     .newline = "\r\n",
     .edit = withWritersNames},
    {.name = "a second object after each", .newline = "\r\n", .secondObject = true},
};

std::string shaped(const std::string& lf, const Variant& v, const std::string& n) {
    std::string text = replaceAll(v.edit ? v.edit(lf) : lf, "@", n);
    if (v.newline != "\n") text = replaceAll(text, "\n", v.newline);
    return (v.bom ? "\xEF\xBB\xBF" : "") + text;
}

// A VCALENDAR object of an item of its own, to follow the object of a file.
std::string secondObject(const Variant& v, const std::string& uid, bool todo) {
    std::string kind = todo ? "VTODO" : "VEVENT";
    return replaceAll("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Another//EN\nBEGIN:" + kind +
                          "\nUID:" + uid +
                          "\nDTSTAMP:20260101T000000Z\nDTSTART:20261120T090000Z\n"
                          "SUMMARY:Other\nEND:" +
                          kind + "\nEND:VCALENDAR\n",
                      "\n", v.newline);
}

// What one write is, what of the file it may change, and what a reader must then see: the field
// of the item's component (the master, or the override at rid) and its value.
struct Expect {
    std::string uid, rid, field, value;
};
struct Verb {
    const char* name;
    std::vector<std::string> words;  // @ the case's number, @B its second collection
    std::vector<ItemChange> change;
    std::vector<Expect> expect;
    bool moves = false;      // the moved item's file in @B is checked too
    bool splits = false;     // a new series "Later" starts in a file of its own
    bool overrides = false;  // a new override of the 25 November is made from the series
    std::vector<std::string> splitHas = {};  // lines the new series holds
};

const std::set<std::string> kMeta = {"DTSTAMP", "LAST-MODIFIED", "SEQUENCE"};
std::set<std::string> meta(std::set<std::string> more) {
    more.insert(kMeta.begin(), kMeta.end());
    return more;
}

const std::string kFirst = "rich-@|2026-11-18T10:00:00+01:00";
const std::string kSecond = "rich-@|2026-11-25T10:00:00+01:00";
const std::string kMovedOne = "rich-@|2026-12-10T15:00:00+01:00";

std::vector<Verb> eventVerbs() {
    auto update = [](std::string id, std::vector<std::string> more) {
        std::vector<std::string> w = {"calendar", "update", id};
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    return {
        {"title",
         update(kFirst, {"--title", "New", "--span", "future"}),
         {{"rich-@", meta({"SUMMARY"})}},
         {{"rich-@", "", "summary", "New"}, {"rich-@", "", "categories", "admin,money"}}},
        {"location",
         update(kFirst, {"--location", "Room 2", "--span", "future"}),
         {{"rich-@", meta({"LOCATION"})}},
         {{"rich-@", "", "location", "Room 2"}}},
        {"notes",
         update(kFirst, {"--notes", "New notes", "--span", "future"}),
         {{"rich-@", meta({"DESCRIPTION"})}},
         {{"rich-@", "", "description", "New notes"}}},
        {"url",
         update(kFirst, {"--url", "https://example.org/x", "--span", "future"}),
         {{"rich-@", meta({"URL"})}},
         {{"rich-@", "", "url", "https://example.org/x"}}},
        {"start",
         update(kFirst, {"--start", "2026-11-18T11:00", "--span", "future"}),
         {{"rich-@", meta({"DTSTART", "DTEND", "EXDATE", "RECURRENCE-ID"})}},
         {{"rich-@", "", "dtstart", "2026-11-18 11:00:00+01:00"},
          {"rich-@", "2026-12-09 11:00:00+01:00", "dtstart", "2026-12-10 16:00:00+01:00"}}},
        {"end",
         update(kFirst, {"--end", "2026-11-18T12:00", "--span", "future"}),
         {{"rich-@", meta({"DTEND"})}},
         {{"rich-@", "", "dtend", "2026-11-18 12:00:00+01:00"}}},
        {"title of one",
         update(kSecond, {"--title", "Once", "--span", "this"}),
         {{"rich-@", {}, {"20261125T"}}},
         {{"rich-@", "2026-11-25 10:00:00+01:00", "summary", "Once"},
          {"rich-@", "2026-11-25 10:00:00+01:00", "categories", "admin,money"},
          {"rich-@", "", "summary", "Rich"}},
         false,
         false,
         true},
        {"title of the moved one",
         update(kMovedOne, {"--title", "Moved again"}),
         {{"rich-@", meta({"SUMMARY"})}},
         {{"rich-@", "2026-12-09 10:00:00+01:00", "summary", "Moved again"}}},
        {"title of the future",
         update(kSecond, {"--title", "Later", "--span", "future"}),
         {{"rich-@", meta({"RRULE"}), {"20261209T"}}},
         {{"rich-@", "", "summary", "Rich"}},
         false,
         true},
        // Values may begin and end with blanks; RFC 5545 keeps them, and so does the file.
        {"blanks at either end",
         update(kFirst, {"--title", " Rich ", "--location", "Room 2\t", "--notes", "see you ",
                         "--span", "future"}),
         {{"rich-@", meta({"SUMMARY", "LOCATION", "DESCRIPTION"})}},
         {{"rich-@", "", "summary", " Rich "},
          {"rich-@", "", "location", "Room 2\t"},
          {"rich-@", "", "description", "see you "}}},
        {"blanks in a new override",
         update(kSecond, {"--location", " Hall", "--notes", "Bring\t", "--span", "this"}),
         {{"rich-@", {}, {"20261125T"}}},
         {{"rich-@", "2026-11-25 10:00:00+01:00", "location", " Hall"},
          {"rich-@", "2026-11-25 10:00:00+01:00", "description", "Bring\t"},
          {"rich-@", "2026-11-25 10:00:00+01:00", "summary", "Rich"}}},
        {"blanks in the future",
         update(kSecond, {"--title", "Later", "--notes", " see you later ", "--location",
                          "\tRoom 3", "--url", "https://example.org/later", "--span", "future"}),
         {{"rich-@", meta({"RRULE"}), {"20261209T"}}},
         {{"rich-@", "", "summary", "Rich"}},
         false,
         true,
         false,
         {"DESCRIPTION: see you later ", "LOCATION:\tRoom 3", "URL:https://example.org/later"}},
        {"location of the moved one",
         update(kMovedOne, {"--location", "Platform 2 "}),
         {{"rich-@", meta({"LOCATION"})}},
         {{"rich-@", "2026-12-09 10:00:00+01:00", "location", "Platform 2 "}}},
        {"url and notes of the sibling",
         update("sib-@", {"--url", "https://example.org/sib", "--notes", "\tsib notes"}),
         {{"sib-@", meta({"URL", "DESCRIPTION"})}},
         {{"sib-@", "", "url", "https://example.org/sib"},
          {"sib-@", "", "description", "\tsib notes"}}},
        {"delete one",
         {"calendar", "delete", kSecond, "--span", "this"},
         {{"rich-@", meta({"EXDATE"})}},
         {}},
        {"delete the future",
         {"calendar", "delete", kSecond, "--span", "future"},
         {{"rich-@", meta({"RRULE"}), {"20261209T"}}},
         {}},
        {"delete the moved one",
         {"calendar", "delete", kMovedOne},
         {{"rich-@", meta({"EXDATE"}), {"20261209T"}}},
         {}},
        {"delete the sibling", {"calendar", "delete", "sib-@"}, {{"sib-@", {}, {}, true}}, {}},
        {"title of the sibling",
         update("sib-@", {"--title", "Sib 2"}),
         {{"sib-@", meta({"SUMMARY"})}},
         {{"sib-@", "", "summary", "Sib 2"}, {"sib-@", "", "categories", "a,b"}}},
        {"move the sibling",
         update("sib-@", {"--calendar", "@B"}),
         {{"sib-@", meta({}), {}, true}},
         {{"sib-@", "", "summary", "Sibling"}},
         true},
        {"move the series",
         update(kFirst, {"--calendar", "@B", "--span", "future"}),
         {{"rich-@", meta({}), {}, true}},
         {{"rich-@", "", "summary", "Rich"}, {"rich-@", "", "unknownprop", "keep me"}},
         true},
    };
}

std::vector<Verb> reminderVerbs() {
    auto update = [](std::vector<std::string> more) {
        std::vector<std::string> w = {"reminders", "update", "pay-@"};
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    const auto done = meta({"STATUS", "COMPLETED", "PERCENT-COMPLETE"});
    return {
        {"title",
         update({"--title", "Pay rent now"}),
         {{"pay-@", meta({"SUMMARY"})}},
         {{"pay-@", "", "summary", "Pay rent now"}, {"pay-@", "", "categories", "admin,money"}}},
        {"due",
         update({"--due", "2026-11-21"}),
         {{"pay-@", meta({"DUE"})}},
         {{"pay-@", "", "due", "2026-11-21"}}},
        {"notes",
         update({"--notes", "By transfer"}),
         {{"pay-@", meta({"DESCRIPTION"})}},
         {{"pay-@", "", "description", "By transfer"}}},
        {"priority",
         update({"--priority", "high"}),
         {{"pay-@", meta({"PRIORITY"})}},
         {{"pay-@", "", "priority", "1"}}},
        {"url",
         update({"--url", "https://bank.example.com"}),
         {{"pay-@", meta({"URL"})}},
         {{"pay-@", "", "url", "https://bank.example.com"}}},
        {"complete",
         {"reminders", "complete", "pay-@"},
         {{"pay-@", done}},
         {{"pay-@", "", "status", "COMPLETED"}}},
        {"complete the sibling",
         {"reminders", "complete", "bins-@"},
         {{"bins-@", done}},
         {{"bins-@", "", "status", "COMPLETED"}, {"pay-@", "", "categories", "admin,money"}}},
        {"blanks at either end",
         update({"--title", " Pay rent ", "--notes", "by transfer\t"}),
         {{"pay-@", meta({"SUMMARY", "DESCRIPTION"})}},
         {{"pay-@", "", "summary", " Pay rent "}, {"pay-@", "", "description", "by transfer\t"}}},
        {"delete", {"reminders", "delete", "pay-@"}, {{"pay-@", {}, {}, true}}, {}},
        {"move",
         update({"--list", "@B"}),
         {{"pay-@", meta({}), {}, true}},
         {{"pay-@", "", "unknownprop", "keep me"}},
         true},
    };
}

// Prints, for every item component of every file below a folder, one JSON line of what
// python3-icalendar reads in it; fails on a file it cannot read.
const char* kPythonReader = R"(
import icalendar, json, os, sys
for root, dirs, files in os.walk(sys.argv[1]):
    for name in sorted(files):
        if not name.endswith('.ics') or name.startswith('.'):
            continue
        path = os.path.join(root, name)
        data = open(path, 'rb').read()
        # python3-icalendar 4 reads neither a BOM nor CR-only line ends; what the file holds
        # besides them is what is checked here
        data = data[3:] if data.startswith(b'\xef\xbb\xbf') else data
        data = data.replace(b'\r', b'\n') if b'\n' not in data else data
        for c in (c for cal in icalendar.Calendar.from_ical(data, multiple=True)
                  for c in cal.walk()):
            if c.name not in ('VEVENT', 'VTODO'):
                continue
            def text(key):
                v = c.get(key)
                if v is None:
                    return None
                if key in ('dtstart', 'dtend', 'due', 'recurrence-id'):
                    return str(v.dt)
                if isinstance(v, list):
                    return '|'.join(x.to_ical().decode() for x in v)
                return v.to_ical().decode() if hasattr(v, 'to_ical') else str(v)
            out = {k: text(k) for k in ('uid', 'summary', 'location', 'description', 'url',
                                        'categories', 'status', 'priority', 'dtstart', 'dtend',
                                        'due', 'unknownprop')}
            out['rid'] = text('recurrence-id') or ''
            out['dir'] = os.path.basename(root)
            print(json.dumps(out))
)";

class StoreWritesE2E : public ::testing::Test {
  protected:
    StoreWritesE2E() {
        std::ofstream(root_ / "khal.conf")
            << "[calendars]\n[[all]]\npath = " << (home_ / "Library/Calendars/Local").string()
            << "/*\ntype = discover\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
               "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%dT%H:%M\n"
               "longdatetimeformat = %Y-%m-%dT%H:%M\nlocal_timezone = Europe/Berlin\n"
               "default_timezone = Europe/Berlin\n[sqlite]\npath = "
            << (root_ / "khal.db").string() << "\n";
        std::ofstream(root_ / "todoman.py")
            << "path = \"" << (home_ / "Library/Reminders/Local").string() << "/*\"\n"
            << "date_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n"
            << "cache_path = \"" << (root_ / "todoman.db").string() << "\"\n";
    }
    fs::path calendars() const { return home_ / "Library/Calendars/Local"; }
    fs::path lists() const { return home_ / "Library/Reminders/Local"; }

    Outcome tool(const std::string& program, std::vector<std::string> words) {
        fs::remove(root_ / "khal.db");
        fs::remove(root_ / "todoman.db");
        if (program == "khal") words.insert(words.begin(), {"-c", (root_ / "khal.conf").string()});
        if (program == "todoman") {
            words.insert(words.begin(), {"--config", (root_ / "todoman.py").string()});
        }
        auto outcome = run(words, {home_.string(), "Europe/Berlin", {}, "", "/usr/bin/" + program});
        EXPECT_EQ(outcome.status, 0) << program << ": " << outcome.err;
        return outcome;
    }
    Outcome apple(const std::vector<std::string>& words) {
        auto outcome = run(words, {home_.string(), "Europe/Berlin"});
        EXPECT_EQ(outcome.status, 0) << words[2] << ": " << outcome.err;
        return outcome;
    }
    // khal's listing of a range as calendar|uid|start|end|title lines, sorted.
    std::vector<std::string> khalList(const std::string& from, const std::string& to) {
        auto out = tool("khal", {"list", "--format", "{calendar}|{uid}|{start}|{end}|{title}",
                                 "--day-format", "", from, to})
                       .out;
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty()) lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // python3-icalendar's reading of every file: (folder, uid, rid) -> fields.
    std::map<std::tuple<std::string, std::string, std::string>, nlohmann::json> pythonRead() {
        auto out = tool("python3", {"-c", kPythonReader, (home_ / "Library").string()}).out;
        std::map<std::tuple<std::string, std::string, std::string>, nlohmann::json> read;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line);
            read[{j["dir"], j["uid"], j["rid"]}] = j;
        }
        return read;
    }

    fs::path root_ = scratchDirectory("store-writes");
    fs::path home_ = root_ / "home";
};

TEST_F(StoreWritesE2E, EveryWriteKeepsEveryByteItWasNotAskedToChange) {
    struct Case {
        std::string dir, second;
        std::vector<std::pair<fs::path, std::string>> files;  // and their texts before
        const Verb* verb;
        const Variant* variant;
        std::string n;
    };
    const auto events = eventVerbs(), reminders = reminderVerbs();
    std::vector<Case> cases;
    int number = 0;
    for (const auto& variant : kVariants) {
        for (bool todo : {false, true}) {
            for (const auto& verb : todo ? reminders : events) {
                std::string n = std::to_string(++number);
                std::string dir = (todo ? "r" : "e") + n;
                fs::path base = todo ? lists() : calendars();
                std::string whole = shaped(todo ? kTodos : kEvents, variant, n);
                Case c{dir, dir + "b", {}, &verb, &variant, n};
                if (variant.together) {
                    c.files.emplace_back(base / dir / "mixed.ics", whole);
                } else {
                    std::string a = (todo ? "pay-" : "rich-") + n,
                                b = (todo ? "bins-" : "sib-") + n;
                    c.files.emplace_back(base / dir / (a + ".ics"),
                                         outside(whole, {{b, {}, {}, true}}));
                    c.files.emplace_back(base / dir / (b + ".ics"),
                                         outside(whole, {{a, {}, {}, true}}));
                }
                if (variant.secondObject) {
                    for (size_t i = 0; i < c.files.size(); ++i)
                        c.files[i].second +=
                            secondObject(variant, "other-" + n + "-" + std::to_string(i), todo);
                }
                for (const auto& [path, text] : c.files) put(path, text);
                fs::create_directories(base / c.second);
                cases.push_back(std::move(c));
            }
        }
    }
    for (const auto& c : cases) {
        std::vector<std::string> words;
        for (auto w : c.verb->words) {
            w = replaceAll(w, "@B", c.second);
            words.push_back(replaceAll(w, "@", c.n));
        }
        apple(words);
    }
    auto read = pythonRead();
    std::set<std::pair<std::string, std::string>> khalSaw;  // calendar, uid
    for (const auto& line : khalList("2026-11-01", "2026-12-31")) {
        khalSaw.emplace(line.substr(0, line.find('|')),
                        line.substr(line.find('|') + 1,
                                    line.find('|', line.find('|') + 1) - line.find('|') - 1));
    }
    auto todos =
        nlohmann::json::parse(tool("todoman", {"--porcelain", "list", "--status", "ANY"}).out);
    std::set<std::pair<std::string, std::string>> todomanSaw;  // list, summary
    for (const auto& t : todos) todomanSaw.emplace(t["list"], t["summary"]);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant->name) + ", " + c.dir + ": " + c.verb->name);
        std::vector<ItemChange> change = c.verb->change;
        for (auto& i : change) i.uid = replaceAll(i.uid, "@", c.n);
        for (const auto& [path, before] : c.files) {
            if (!fs::exists(path)) {
                // only a file whose every item went
                EXPECT_EQ(outside(before, change).find("UID:"), std::string::npos) << path;
                continue;
            }
            std::string after = readAll(path);
            EXPECT_EQ(outside(after, change), outside(before, change));
            // nothing of libical's or of the writer's own bookkeeping but what the file had
            EXPECT_EQ(withoutFilesOwnNames(after).find("X-LIC-"), std::string::npos) << after;
            EXPECT_EQ(withoutFilesOwnNames(after).find("X-OLVEX"), std::string::npos) << after;
            // New lines take the file's own line ends.
            const std::string& nl = c.variant->newline;
            EXPECT_EQ(nl == "\r\n" ? replaceAll(after, "\r\n", "").find_first_of("\r\n")
                                   : after.find(nl == "\n" ? '\r' : '\n'),
                      std::string::npos);
        }
        // No component holds twice what RFC 5545 allows once, whatever empty lines it had.
        for (const auto& dir : {c.files[0].first.parent_path(),
                                c.files[0].first.parent_path().parent_path() / c.second}) {
            for (const auto& name : visibleFiles(dir))
                EXPECT_EQ(twiceInOne(readAll(dir / name)), "") << dir / name;
        }
        std::string before;
        for (const auto& f : c.files) before += f.second;
        fs::path second = c.files[0].first.parent_path().parent_path() / c.second;
        auto moved = visibleFiles(second);
        if (c.verb->moves) {
            // The item alone, with the file's zones, keeping its own lines.
            ASSERT_EQ(moved.size(), 1u);
            std::vector<ItemChange> others;
            for (const auto& blockUid : {"rich-", "sib-", "pay-", "bins-"}) {
                std::string uid = blockUid + c.n;
                if (uid != change[0].uid) others.push_back({uid, {}, {}, true});
            }
            // not the file's other objects, nor a zone the item does not name
            for (const char* i : {"-0", "-1"}) others.push_back({"other-" + c.n + i, {}, {}, true});
            if (change[0].uid.rfind("sib-", 0) == 0) others.push_back({"", {}, {}, true});
            std::vector<ItemChange> itemOnly = others;
            itemOnly.push_back({change[0].uid, kMeta});
            const auto& from =
                c.files[c.variant->together || change[0].uid[0] == 'r' || change[0].uid[0] == 'p'
                            ? 0
                            : 1]
                    .second;
            EXPECT_EQ(outside(readAll(second / moved[0]), itemOnly), outside(from, itemOnly));
        } else {
            EXPECT_TRUE(moved.empty());
        }
        if (c.verb->splits) {
            // The new series is a copy of the old one's own lines, with what it changes.
            std::string splitFile;
            for (const auto& name : visibleFiles(c.files[0].first.parent_path())) {
                std::string text = readAll(c.files[0].first.parent_path() / name);
                if (text.find("SUMMARY:Later") != std::string::npos) splitFile = text;
            }
            ASSERT_FALSE(splitFile.empty());
            for (const char* kept :
                 {"STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<p>Hello</p>",
                  "UNKNOWNPROP:keep me", "CATEGORIES:admin,money", "BEGIN:VLOCATION",
                  "BEGIN:PARTICIPANT", "X-OLD;X-PARAM=\"a;b:c\":value",
                  "REQUEST-STATUS:2.0;Success", "SUMMARY:Rich moved",
                  "X-MOVED;X-WHY=\"late:train\":yes", "BEGIN:VTIMEZONE"}) {
                EXPECT_NE(splitFile.find(kept), std::string::npos) << kept << "\n" << splitFile;
            }
            EXPECT_EQ(withoutFilesOwnNames(splitFile).find("X-LIC-"), std::string::npos)
                << splitFile;
            EXPECT_EQ(withoutFilesOwnNames(splitFile).find("X-OLVEX"), std::string::npos)
                << splitFile;
            EXPECT_EQ(splitFile.find("UID:sib-"), std::string::npos) << splitFile;
            EXPECT_EQ(splitFile.find("UID:other-"), std::string::npos) << splitFile;
            for (const auto& line : c.verb->splitHas)
                EXPECT_NE(splitFile.find(line + c.variant->newline), std::string::npos)
                    << line << "\n"
                    << splitFile;
        }
        if (c.verb->overrides) {
            // The new override is a copy of the series' own lines, with what it changes.
            std::string text = readAll(c.files[0].first);
            std::string series = componentHolding(text, "RRULE:FREQ=WEEKLY"),
                        override = componentHolding(
                            text, "RECURRENCE-ID;TZID=Europe/Berlin:20261125T100000");
            ASSERT_FALSE(series.empty() || override.empty()) << text;
            const std::vector<ItemChange> differs = {
                {change[0].uid,
                 meta({"RRULE", "EXDATE", "RECURRENCE-ID", "DTSTART", "DTEND", "SUMMARY"})}};
            auto alone = [&](const std::string& block) {
                const std::string& nl = c.variant->newline;
                return "BEGIN:VCALENDAR" + nl + block + "END:VCALENDAR" + nl;
            };
            EXPECT_EQ(outside(alone(override), differs), outside(alone(series), differs));
            EXPECT_NE(override.find("SUMMARY:Once"), std::string::npos) << override;
        }
        for (const auto& e : c.verb->expect) {
            std::string uid = replaceAll(e.uid, "@", c.n);
            std::string dir = c.verb->moves && uid == change[0].uid ? c.second : c.dir;
            auto it = read.find({dir, uid, e.rid});
            ASSERT_NE(it, read.end()) << uid << " " << e.rid;
            EXPECT_EQ(it->second[e.field], e.value) << it->second;
        }
        bool todo = c.dir[0] == 'r';
        if (!c.variant->clients()) continue;
        if (!todo) {
            // khal reads the file and lists what is left in it.
            for (const auto& uid : {"rich-" + c.n, "sib-" + c.n}) {
                bool gone = std::any_of(change.begin(), change.end(), [&](const ItemChange& i) {
                    return i.uid == uid && i.goes && !c.verb->moves;
                });
                std::string dir = c.verb->moves && change[0].uid == uid ? c.second : c.dir;
                EXPECT_EQ(khalSaw.count({dir, uid}), gone ? 0u : 1u) << uid;
            }
        } else {
            EXPECT_EQ(todomanSaw.count({c.dir, "Bins"}), 1u);
        }
    }
}

TEST_F(StoreWritesE2E, OccurrencesWithoutASeriesChangeOneByOneAsKhalLists) {
    // Google's birthday export: one override a year, no series.
    std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\n";
    for (int y : {2024, 2025, 2026}) {
        std::string d = std::to_string(y) + "1210", e = std::to_string(y) + "1211";
        text +=
            "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" + d + "\r\nDTEND;VALUE=DATE:" + e +
            "\r\nDTSTAMP:20260101T000000Z\r\nUID:BIRTHDAY_ann\r\nRECURRENCE-ID;VALUE=DATE:" + d +
            "\r\nSUMMARY:Ann's "
            "birthday\r\nTRANSP:TRANSPARENT\r\nX-GOOGLE-CALENDAR-CONTENT-TYPE:birthday\r\nEND:"
            "VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    put(calendars() / "people/BIRTHDAY_ann.ics", text);
    auto listing = [&] { return khalList("2024-12-01", "2026-12-31"); };
    const std::vector<std::string> before = {
        "people|BIRTHDAY_ann|2024-12-10|2024-12-10|Ann's birthday",
        "people|BIRTHDAY_ann|2025-12-10|2025-12-10|Ann's birthday",
        "people|BIRTHDAY_ann|2026-12-10|2026-12-10|Ann's birthday"};
    ASSERT_EQ(listing(), before);
    apple({"calendar", "update", "BIRTHDAY_ann|2025-12-10", "--title", "Ann turns 40", "--span",
           "this"});
    EXPECT_EQ(listing(),
              (std::vector<std::string>{
                  before[0], "people|BIRTHDAY_ann|2025-12-10|2025-12-10|Ann turns 40", before[2]}));
    apple({"calendar", "delete", "BIRTHDAY_ann|2024-12-10", "--span", "this"});
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             "people|BIRTHDAY_ann|2025-12-10|2025-12-10|Ann turns 40", before[2]}));
    std::string after = readAll(calendars() / "people/BIRTHDAY_ann.ics");
    EXPECT_EQ(outside(after, {{"BIRTHDAY_ann", meta({"SUMMARY"}), {"20241210"}}}),
              outside(text, {{"BIRTHDAY_ann", meta({"SUMMARY"}), {"20241210"}}}));
}

TEST_F(StoreWritesE2E, AMovedStartKeepsEveryOccurrenceAsKhalLists) {
    // Daily 10:00 Monday 16 to Friday 20 November; the 18th excluded, the 19th at 15:00.
    const std::string text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" + kBerlin +
        "BEGIN:VEVENT\nUID:daily\nDTSTAMP:20260101T000000Z\n"
        "DTSTART;TZID=Europe/Berlin:20261116T100000\nDTEND;TZID=Europe/Berlin:20261116T103000\n"
        "RRULE:FREQ=DAILY;UNTIL=20261120T090000Z\nEXDATE;TZID=Europe/Berlin:20261118T100000\n"
        "SUMMARY:Daily\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:daily\nDTSTAMP:20260101T000000Z\n"
        "RECURRENCE-ID;TZID=Europe/Berlin:20261119T100000\n"
        "DTSTART;TZID=Europe/Berlin:20261119T150000\nDTEND;TZID=Europe/Berlin:20261119T153000\n"
        "SUMMARY:Moved\nEND:VEVENT\nEND:VCALENDAR\n";
    struct Case {
        std::string start;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"2026-11-16T11:00",
         {"work|daily|2026-11-16T11:00|2026-11-16T11:30|Daily",
          "work|daily|2026-11-17T11:00|2026-11-17T11:30|Daily",
          "work|daily|2026-11-19T16:00|2026-11-19T16:30|Moved",
          "work|daily|2026-11-20T11:00|2026-11-20T11:30|Daily"}},
        {"2026-11-17T10:00",
         {"work|daily|2026-11-17T10:00|2026-11-17T10:30|Daily",
          "work|daily|2026-11-18T10:00|2026-11-18T10:30|Daily",
          "work|daily|2026-11-20T15:00|2026-11-20T15:30|Moved",
          "work|daily|2026-11-21T10:00|2026-11-21T10:30|Daily"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        put(calendars() / "work/daily.ics", text);
        ASSERT_EQ(khalList("2026-11-01", "2026-11-30").size(), 4u);
        apple({"calendar", "update", "daily|2026-11-16T10:00:00+01:00", "--start", c.start,
               "--span", "future"});
        EXPECT_EQ(khalList("2026-11-01", "2026-11-30"), c.want)
            << readAll(calendars() / "work/daily.ics");
    }
}

TEST_F(StoreWritesE2E, AnObjectOfTwoInAFileGoesAloneAndKhalReadsTheOther) {
    // Two exports concatenated: khal reads no such file, but reads what a delete leaves of it.
    const std::string first =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//One//EN\r\nBEGIN:VEVENT\r\nUID:first\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20261118T090000Z\r\nSUMMARY:First\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    const std::string second =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Two//EN\r\nBEGIN:VEVENT\r\nUID:second\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20261119T090000Z\r\nSUMMARY:Second\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    for (const char* verb : {"delete", "move"}) {
        SCOPED_TRACE(verb);
        fs::remove_all(calendars());
        put(calendars() / "work/both.ics", first + second);
        fs::create_directories(calendars() / "home");
        if (std::string(verb) == "delete") {
            apple({"calendar", "delete", "first"});
        } else {
            apple({"calendar", "update", "first", "--calendar", "home"});
            auto moved = visibleFiles(calendars() / "home");
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(outside(readAll(calendars() / "home" / moved[0]), {{"first", kMeta}}),
                      outside(first, {{"first", kMeta}}));
        }
        EXPECT_EQ(readAll(calendars() / "work/both.ics"), second);
        auto listed = khalList("2026-11-01", "2026-11-30");
        std::vector<std::string> want = {"work|second|2026-11-19T10:00|2026-11-19T11:00|Second"};
        if (std::string(verb) == "move")
            want.insert(want.begin(), "home|first|2026-11-18T10:00|2026-11-18T11:00|First");
        EXPECT_EQ(listed, want);
    }
}

TEST_F(StoreWritesE2E, TheFutureOfAMovedOccurrenceKeepsWhatItWasMovedPastAsKhalLists) {
    // Daily 10:00 Monday 16 to Friday 20 November; the 17th moved past the 18th, or to the last
    // day after its occurrence; then changed or deleted with the later ones.
    auto file = [&](const std::string& movedTo) {
        return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n" + kBerlin +
               "BEGIN:VEVENT\nUID:daily\nDTSTAMP:20260101T000000Z\n"
               "DTSTART;TZID=Europe/Berlin:20261116T100000\n"
               "DTEND;TZID=Europe/Berlin:20261116T103000\nRRULE:FREQ=DAILY;COUNT=5\n"
               "SUMMARY:Daily\nEND:VEVENT\n"
               "BEGIN:VEVENT\nUID:daily\nDTSTAMP:20260101T000000Z\n"
               "RECURRENCE-ID;TZID=Europe/Berlin:20261117T100000\n"
               "DTSTART;TZID=Europe/Berlin:" +
               movedTo + "T150000\nDTEND;TZID=Europe/Berlin:" + movedTo +
               "T153000\nSUMMARY:Moved\nEND:VEVENT\nEND:VCALENDAR\n";
    };
    struct Case {
        std::string movedTo, start, end;  // no start: the delete of the future
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The moved one and those after it go; the 18th, which it was moved past, stays.
        {"20261118",
         "",
         "",
         {"work|daily|2026-11-16T10:00|2026-11-16T10:30|Daily",
          "work|daily|2026-11-18T10:00|2026-11-18T10:30|Daily"}},
        // The moved one takes its new times; those after it move by as much; the 18th, which it
        // was moved past, stays.
        {"20261118",
         "2026-11-18T16:00",
         "2026-11-18T16:30",
         {"work|daily|2026-11-16T10:00|2026-11-16T10:30|Daily",
          "work|daily|2026-11-18T10:00|2026-11-18T10:30|Daily",
          "work|daily|2026-11-18T16:00|2026-11-18T16:30|Moved",
          "work|daily|2026-11-19T11:00|2026-11-19T11:30|Daily",
          "work|daily|2026-11-20T11:00|2026-11-20T11:30|Daily"}},
        // Past every other occurrence: nothing follows it, and the series gains none.
        {"20261120",
         "2026-11-20T17:00",
         "2026-11-20T18:00",
         {"work|daily|2026-11-16T10:00|2026-11-16T10:30|Daily",
          "work|daily|2026-11-18T10:00|2026-11-18T10:30|Daily",
          "work|daily|2026-11-19T10:00|2026-11-19T10:30|Daily",
          "work|daily|2026-11-20T10:00|2026-11-20T10:30|Daily",
          "work|daily|2026-11-20T17:00|2026-11-20T18:00|Moved"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movedTo);
        fs::remove_all(calendars() / "work");
        put(calendars() / "work/daily.ics", file(c.movedTo));
        std::string movedAt = c.movedTo.substr(0, 4) + "-" + c.movedTo.substr(4, 2) + "-" +
                              c.movedTo.substr(6) + "T15:00:00+01:00";
        if (c.start.empty()) {
            apple({"calendar", "delete", "daily|" + movedAt, "--span", "future"});
        } else {
            auto out = apple({"calendar", "update", "daily|" + movedAt, "--start", c.start, "--end",
                              c.end, "--span", "future"});
            EXPECT_NE(out.out.find("\"start\":\"" + c.start + ":00+01:00\""), std::string::npos)
                << out.out;
        }
        std::vector<std::string> listed;
        for (auto line : khalList("2026-11-01", "2026-11-30")) {
            // the later occurrences are a series of a new UID
            size_t uid = line.find('|') + 1;
            if (line.compare(uid, 6, "daily|") != 0)
                line.replace(uid, line.find('|', uid) - uid, "daily");
            listed.push_back(line);
        }
        std::sort(listed.begin(), listed.end());
        std::string texts;
        for (const auto& name : visibleFiles(calendars() / "work"))
            texts += readAll(calendars() / "work" / name);
        EXPECT_EQ(listed, c.want) << texts;
    }
}

TEST_F(StoreWritesE2E, AKilledWriterLeavesTheOldTextOrTheNewAndNothingBehind) {
    put(calendars() / "work/rich.ics", shaped(kEvents, kVariants[1], "k"));
    put(lists() / "errands/pay.ics", shaped(kTodos, kVariants[1], "k"));
    const std::string event = readAll(calendars() / "work/rich.ics");
    const std::string todo = readAll(lists() / "errands/pay.ics");
    std::string path =
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    std::string home = "HOME=" + home_.string();
    std::vector<std::string> env = {home, "TZ=Europe/Berlin", path};
    std::mt19937 random(19);
    int killed = 0;
    auto hidden = [](const fs::path& dir) {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            n += e.path().filename().string()[0] == '.';
        return n;
    };
    for (int i = 0; i < 300; ++i) {
        bool isEvent = i % 2 == 0;
        std::string title = "Title " + std::to_string(i);
        std::vector<std::string> words =
            isEvent ? std::vector<std::string>{olvexApplePath(), "calendar", "update",
                                               "sib-k",          "--title",  title}
                    : std::vector<std::string>{olvexApplePath(), "reminders", "update",
                                               "pay-k",          "--title",   title};
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&quiet);
        // Every tenth write of each file runs to its end, and sweeps what the kills left.
        bool finish = i % 20 >= 18;
        if (!finish) {
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 60000)(random));
            killed += ::kill(pid, SIGKILL) == 0;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (finish) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
            EXPECT_EQ(hidden(isEvent ? calendars() / "work" : lists() / "errands"), 0u) << i;
        }
        for (const auto& [file, original, uid] :
             {std::tuple{calendars() / "work/rich.ics", event, std::string("sib-k")},
              std::tuple{lists() / "errands/pay.ics", todo, std::string("pay-k")}}) {
            std::string now = readAll(file);
            // Whole, and nothing but the title and the change marks differ from the first text.
            EXPECT_EQ(outside(now, {{uid, meta({"SUMMARY"})}}),
                      outside(original, {{uid, meta({"SUMMARY"})}}))
                << i;
        }
    }
    EXPECT_GT(killed, 100);
}

TEST_F(StoreWritesE2E, ARewrittenFileKeepsItsModeAndALinkedOneIsWrittenThroughItsLink) {
    put(calendars() / "work/private.ics", shaped(kEvents, kVariants[1], "p"));
    fs::permissions(calendars() / "work/private.ics",
                    fs::perms::owner_read | fs::perms::owner_write);
    put(root_ / "elsewhere/shared.ics", shaped(kTodos, kVariants[1], "l"));
    fs::create_directories(lists() / "errands");
    fs::create_symlink(root_ / "elsewhere/shared.ics", lists() / "errands/shared.ics");
    apple({"calendar", "update", "sib-p", "--title", "Private"});
    apple({"reminders", "update", "pay-l", "--title", "Through the link"});
    EXPECT_EQ(fs::status(calendars() / "work/private.ics").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::is_symlink(lists() / "errands/shared.ics"));
    EXPECT_NE(readAll(root_ / "elsewhere/shared.ics").find("SUMMARY:Through the link\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace olvex::e2e

#include "platform/linux/calendar_store/ical_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/calendar_store/ical_edits.h"
#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"

namespace olvex::platform::ical {
namespace {

std::string crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// What libical does not know, a folded line, lists and quoted parameters, in two items.
const std::string kFile =
    "BEGIN:VCALENDAR\n"
    "VERSION:2.0\n"
    "PRODID:-//Example//EN\n"
    "BEGIN:VEVENT\n"
    "UID:one\n"
    "DTSTAMP:20260101T000000Z\n"
    "DTSTART:20261118T100000Z\n"
    "SUMMARY:Old title\n"
    "DESCRIPTION:a description long enough to be folded by the program that wro\n"
    " te it\n"
    "CATEGORIES:admin,money\n"
    "UNKNOWNPROP:keep me\n"
    "X-THING;X-PARAM=\"a;b:c\":v\n"
    "REQUEST-STATUS:2.0;Success\n"
    "EXDATE:20261125T100000Z\n"
    "BEGIN:VLOCATION\n"
    "UID:room\n"
    "END:VLOCATION\n"
    "BEGIN:VALARM\n"
    "ACTION:DISPLAY\n"
    "TRIGGER:-PT5M\n"
    "END:VALARM\n"
    "END:VEVENT\n"
    "BEGIN:VEVENT\n"
    "UID:two\n"
    "SUMMARY:Sibling\n"
    "END:VEVENT\n"
    "END:VCALENDAR\n";

TEST(IcalText, LinesKeepTheirFoldsAndComponentsNest) {
    auto doc = text::parse("\xEF\xBB\xBF" + crlf(kFile));
    EXPECT_EQ(doc.newline, "\r\n");
    EXPECT_EQ(doc.lines.front().begin, 3u);  // after the BOM
    ASSERT_EQ(doc.roots.size(), 1u);
    const auto& calendar = doc.roots[0];
    ASSERT_EQ(calendar.children.size(), 2u);
    const auto& one = calendar.children[0];
    EXPECT_EQ(one.name, "VEVENT");
    ASSERT_EQ(one.children.size(), 2u);
    EXPECT_EQ(one.children[0].name, "VLOCATION");
    const text::Line* description = text::property(doc, one, "DESCRIPTION");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->value,
              "a description long enough to be folded by the program that wrote it");
    EXPECT_EQ(doc.text.substr(description->begin, description->end - description->begin),
              crlf("DESCRIPTION:a description long enough to be folded by the program that "
                   "wro\n te it\n"));
    EXPECT_EQ(text::property(doc, one, "X-THING")->value, "v");
    EXPECT_EQ(text::unescape("a\\,b\\;c\\nd\\\\"), "a,b;c\nd\\");
    EXPECT_EQ(text::Splice(doc).result(), doc.text);

    // Components as libical reads them: END closes the innermost, whatever name it gives.
    auto odd = text::parse(
        "BEGIN:VCALENDAR\nBEGIN:VEVENT\nBEGIN:VALARM\nEND:VTODO\nX:1\n"
        "END;VEVENT\nEND:VCALENDAR\n");
    ASSERT_EQ(odd.roots.size(), 1u);
    ASSERT_EQ(odd.roots[0].children.size(), 1u);
    EXPECT_EQ(odd.roots[0].children[0].end, 5u);
    EXPECT_EQ(odd.roots[0].children[0].children[0].end, 3u);

    auto open = text::parse("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nSUMMARY:no end");
    ASSERT_EQ(open.roots.size(), 1u);
    EXPECT_FALSE(open.roots[0].closed);
    ASSERT_EQ(open.roots[0].children.size(), 1u);
    text::Splice splice(open);
    splice.insert(open.lines.size(), "X:1\r\n");
    EXPECT_EQ(splice.result(), "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nSUMMARY:no end\nX:1\n");
}

// libical's reading of a text, edited by `edit`, written back.
std::string edited(const std::string& original, const std::function<void(icalcomponent*)>& edit) {
    Component calendar = parseObject(original);
    TextEdit text(original, calendar.get());
    edit(calendar.get());
    return text.result();
}

icalcomponent* first(icalcomponent* calendar) {
    return icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(IcalText, EditsChangeOnlyTheLinesOfWhatChanged) {
    for (const std::string& file : {kFile, "\xEF\xBB\xBF" + crlf(kFile)}) {
        bool isCrlf = file != kFile;
        auto nl = [&](std::string s) { return isCrlf ? crlf(s) : s; };
        SCOPED_TRACE(isCrlf ? "CRLF with BOM" : "LF");
        EXPECT_EQ(edited(file, [](icalcomponent*) {}), file);

        // A value replaced in place; the siblings and every other line as they were.
        EXPECT_EQ(edited(file,
                         [](icalcomponent* c) {
                             setText(first(c), ICAL_SUMMARY_PROPERTY, std::string("New title"));
                         }),
                  replaced(file, nl("SUMMARY:Old title\n"), nl("SUMMARY:New title\n")));
        // A value added to a list goes after the values there.
        EXPECT_EQ(edited(file,
                         [](icalcomponent* c) {
                             icalcomponent_add_property(
                                 first(c),
                                 icalproperty_new_exdate(icaltime_from_string("20261202T100000Z")));
                         }),
                  replaced(file, nl("EXDATE:20261125T100000Z\n"),
                           nl("EXDATE:20261125T100000Z\nEXDATE:20261202T100000Z\n")));
        // A component removed loses its lines; a new one goes before its parent's END.
        EXPECT_EQ(
            edited(file,
                   [](icalcomponent* c) {
                       icalcomponent* alarm =
                           icalcomponent_get_first_component(first(c), ICAL_VALARM_COMPONENT);
                       icalcomponent_remove_component(first(c), alarm);
                       icalcomponent_free(alarm);
                       icalcomponent* todo = icalcomponent_new_vtodo();
                       icalcomponent_add_property(todo, icalproperty_new_uid("three"));
                       icalcomponent_add_component(c, todo);
                   }),
            replaced(
                replaced(file, nl("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nEND:VALARM\n"), ""),
                nl("END:VCALENDAR\n"), nl("BEGIN:VTODO\nUID:three\nEND:VTODO\nEND:VCALENDAR\n")));
        // A zone goes before the first component.
        auto zone = systemZone("Europe/Berlin");
        ASSERT_TRUE(zone);
        std::string withZone = edited(file, [&](icalcomponent* c) { ensureTimezone(c, *zone); });
        EXPECT_EQ(withZone.substr(
                      0, withZone.find(nl("BEGIN:VTIMEZONE\n")) + nl("BEGIN:VTIMEZONE\n").size()),
                  file.substr(0, file.find(nl("BEGIN:VEVENT\n"))) + nl("BEGIN:VTIMEZONE\n"));
        EXPECT_EQ(withZone.substr(withZone.find(nl("BEGIN:VEVENT\n"))),
                  file.substr(file.find(nl("BEGIN:VEVENT\n"))));
        if (!isCrlf) {
            EXPECT_EQ(withZone.find('\r'), std::string::npos);
        }
    }
}

TEST(IcalText, ACopyIsWrittenAsTheLinesItWasCopiedFrom) {
    for (const std::string& file : {kFile, "\xEF\xBB\xBF" + crlf(kFile)}) {
        bool isCrlf = file != kFile;
        auto nl = [&](std::string s) { return isCrlf ? crlf(s) : s; };
        SCOPED_TRACE(isCrlf ? "CRLF with BOM" : "LF");
        const std::string one =
            file.substr(file.find(nl("BEGIN:VEVENT\n")),
                        file.find(nl("BEGIN:VEVENT\nUID:two")) - file.find(nl("BEGIN:VEVENT\n")));
        const std::string alarm = nl("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nEND:VALARM\n");

        // An occurrence made from the series: the series' own lines (what libical does not
        // know, the folded line, the list on one line) with only what differs edited.
        std::string copy = replaced(
            replaced(replaced(one, nl("SUMMARY:Old title\n"), nl("SUMMARY:Once\n")),
                     nl("EXDATE:20261125T100000Z\n"), nl("RECURRENCE-ID:20261118T100000Z\n")),
            alarm, "");
        EXPECT_EQ(edited(file,
                         [](icalcomponent* c) {
                             icalcomponent* o = icalcomponent_new_clone(first(c));
                             setText(o, ICAL_SUMMARY_PROPERTY, std::string("Once"));
                             removeAll(o, ICAL_EXDATE_PROPERTY);
                             icalcomponent_add_property(
                                 o, icalproperty_new_recurrenceid(
                                        icaltime_from_string("20261118T100000Z")));
                             icalcomponent* a =
                                 icalcomponent_get_first_component(o, ICAL_VALARM_COMPONENT);
                             icalcomponent_remove_component(o, a);
                             icalcomponent_free(a);
                             icalcomponent_add_component(c, o);
                         }),
                  replaced(file, nl("END:VCALENDAR\n"), copy + nl("END:VCALENDAR\n")));

        // A component moved to another takes its lines along, what libical does not know in it
        // too.
        const std::string unknown =
            nl("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT5M\nUNKNOWNPROP:alarm\nEND:VALARM\n");
        const std::string withUnknown = replaced(file, alarm, unknown);
        EXPECT_EQ(edited(withUnknown,
                         [](icalcomponent* c) {
                             icalcomponent* a =
                                 icalcomponent_get_first_component(first(c), ICAL_VALARM_COMPONENT);
                             icalcomponent_remove_component(first(c), a);
                             icalcomponent* two =
                                 icalcomponent_get_next_component(c, ICAL_VEVENT_COMPONENT);
                             icalcomponent_add_component(two, a);
                         }),
                  replaced(replaced(withUnknown, unknown, ""), nl("SUMMARY:Sibling\n"),
                           nl("SUMMARY:Sibling\n") + unknown));
    }
}

TEST(IcalText, WithoutDropsTopLevelComponentsAndKeepsTheRest) {
    auto doc = text::parse(kFile);
    std::string rest = text::without(doc, [&](const text::Block& b) {
        const text::Line* uid = text::property(doc, b, "UID");
        return uid && uid->value == "one";
    });
    EXPECT_EQ(rest,
              "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example//EN\nBEGIN:VEVENT\nUID:two\n"
              "SUMMARY:Sibling\nEND:VEVENT\nEND:VCALENDAR\n");
}

TEST(IcalText, CrOnlyLinesAreLinesAndNewOnesEndSo) {
    std::string cr = kFile;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    auto doc = text::parse(cr);
    EXPECT_EQ(doc.newline, "\r");
    ASSERT_EQ(doc.roots.size(), 1u);
    ASSERT_EQ(doc.roots[0].children.size(), 2u);
    EXPECT_EQ(text::property(doc, doc.roots[0].children[0], "DESCRIPTION")->value,
              "a description long enough to be folded by the program that wrote it");
    std::string out = edited(cr, [](icalcomponent* c) {
        setText(first(c), ICAL_SUMMARY_PROPERTY, std::string("New title"));
        icalcomponent* todo = icalcomponent_new_vtodo();
        icalcomponent_add_property(todo, icalproperty_new_uid("three"));
        icalcomponent_add_component(c, todo);
    });
    EXPECT_EQ(
        out, replaced(replaced(cr, "SUMMARY:Old title\r", "SUMMARY:New title\r"), "END:VCALENDAR\r",
                      "BEGIN:VTODO\rUID:three\rEND:VTODO\rEND:VCALENDAR\r"));
}

// Components are found by kind and identity wherever the file puts them.
TEST(IcalText, ComponentsAreFoundByIdentityNotByPlace) {
    const std::string zone =
        "BEGIN:VTIMEZONE\nTZID:Z\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
        "TZOFFSETFROM:+0100\nTZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n";
    const std::string one = "BEGIN:VEVENT\nUID:one\nSUMMARY:One\nEND:VEVENT\n";
    const std::string two = "BEGIN:VEVENT\nUID:two\nSUMMARY:Two\nEND:VEVENT\n";
    const std::string moved =
        "BEGIN:VEVENT\nUID:one\nRECURRENCE-ID:20261125T100000Z\nSUMMARY:Moved\nEND:VEVENT\n";
    for (const std::string& body : {one + moved + two + zone, one + zone + moved + two,
                                    moved + two + zone + one, zone + moved + one + two}) {
        std::string file = "BEGIN:VCALENDAR\nVERSION:2.0\n" + body + "END:VCALENDAR\n";
        SCOPED_TRACE(file);
        EXPECT_EQ(edited(file,
                         [](icalcomponent* c) {
                             for (icalcomponent* e = first(c); e;
                                  e = icalcomponent_get_next_component(c, ICAL_VEVENT_COMPONENT)) {
                                 if (uidOf(e) != "one") continue;
                                 bool master = !icalcomponent_get_first_property(
                                     e, ICAL_RECURRENCEID_PROPERTY);
                                 setText(e, ICAL_SUMMARY_PROPERTY,
                                         std::string(master ? "One!" : "Moved!"));
                             }
                         }),
                  replaced(replaced(file, "SUMMARY:One\n", "SUMMARY:One!\n"), "SUMMARY:Moved\n",
                           "SUMMARY:Moved!\n"));
    }
}

// What libical does not read (an empty value) or reads otherwise (it trims values) is replaced
// by what is written, once; the file's own properties of any name, the writer's too, stay.
TEST(IcalText, EmptyValuesAreReplacedAndBlanksKept) {
    const std::string file =
        "BEGIN:VCALENDAR\nX-OLVEX-EDIT-MARK:1\nBEGIN:VEVENT\nUID:one\nLOCATION:\nURL:\n"
        "DESCRIPTION:\nX-OLVEX-EDIT-MARK:0\nX-LIC-ERROR:mine\nEND:VEVENT\nEND:VCALENDAR\n";
    struct Case {
        icalproperty_kind kind;
        std::string value, from, to;
    };
    const Case cases[] = {
        {ICAL_LOCATION_PROPERTY, "Room 2 ", "LOCATION:\n", "LOCATION:Room 2 \n"},
        {ICAL_DESCRIPTION_PROPERTY, " see you\t", "DESCRIPTION:\n", "DESCRIPTION: see you\t\n"},
        {ICAL_URL_PROPERTY, "https://example.org/", "URL:\n", "URL:https://example.org/\n"},
        {ICAL_SUMMARY_PROPERTY, " both ", "END:VEVENT", "SUMMARY: both \nEND:VEVENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(edited(file, [&](icalcomponent* cal) { setText(first(cal), c.kind, c.value); }),
                  replaced(file, c.from, c.to));
    }
    // A copy of the event takes the empty line once, with its own value in its place.
    std::string copied = edited(file, [](icalcomponent* cal) {
        icalcomponent* o = icalcomponent_new_clone(first(cal));
        setText(o, ICAL_LOCATION_PROPERTY, std::string("Hall"));
        icalcomponent_add_property(
            o, icalproperty_new_recurrenceid(icaltime_from_string("20261118T100000Z")));
        icalcomponent_add_component(cal, o);
    });
    auto doc = text::parse(copied);
    ASSERT_EQ(doc.roots[0].children.size(), 2u);
    const auto& copy = doc.roots[0].children[1];
    int locations = 0;
    for (size_t i : copy.properties) locations += doc.lines[i].name == "LOCATION";
    EXPECT_EQ(locations, 1);
    EXPECT_EQ(text::property(doc, copy, "LOCATION")->value, "Hall");
    EXPECT_EQ(text::property(doc, copy, "X-OLVEX-EDIT-MARK")->value, "0");
    size_t end = file.find("END:VCALENDAR");
    EXPECT_EQ(copied.substr(0, end), file.substr(0, end));
}

TEST(IcalText, AnItemsObjectIsItsOwn) {
    const std::string zone = [](const std::string& id) {
        return "BEGIN:VTIMEZONE\nTZID:" + id + "\nEND:VTIMEZONE\n";
    }("A") + "BEGIN:VTIMEZONE\nTZID:B\nEND:VTIMEZONE\n";
    const std::string first =
        "BEGIN:VCALENDAR\nVERSION:2.0\n" + zone +
        "BEGIN:VEVENT\nUID:one\nDTSTART;VALUE=DATE-TIME;TZID=\"B\":20261118T100000\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:two\nDTSTART;TZID=A:20261118T100000\nEND:VEVENT\nEND:VCALENDAR\n";
    const std::string second =
        "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:three\nEND:VEVENT\nEND:VCALENDAR\n";
    auto doc = text::parse("\xEF\xBB\xBF" + first + second);
    auto uid = [&](const char* id) {
        return [&doc, id](const text::Block& b) {
            const text::Line* line = text::property(doc, b, "UID");
            return line && line->value == id;
        };
    };
    // The item alone, with the zone it names, and nothing of the other object.
    EXPECT_EQ(text::itemObject(doc, uid("one")),
              "\xEF\xBB\xBF"
              "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTIMEZONE\nTZID:B\nEND:VTIMEZONE\n"
              "BEGIN:VEVENT\nUID:one\nDTSTART;VALUE=DATE-TIME;TZID=\"B\":20261118T100000\n"
              "END:VEVENT\nEND:VCALENDAR\n");
    // What is left when the first object holds nothing but zones: the other object, or nothing.
    EXPECT_EQ(text::remainder(doc), doc.text);
    std::string emptied =
        text::without(doc, [&](const text::Block& b) { return b.name == "VEVENT"; });
    EXPECT_EQ(text::remainder(text::parse(emptied)), "\xEF\xBB\xBF" + second);
    EXPECT_EQ(text::remainder(text::parse(text::without(
                  text::parse(first), [](const text::Block& b) { return b.name == "VEVENT"; }))),
              std::nullopt);
}

}  // namespace
}  // namespace olvex::platform::ical

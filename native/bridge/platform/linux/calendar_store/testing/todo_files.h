#pragma once

#include <string>
#include <utility>
#include <vector>

namespace olvex::platform::testing {

// A to-do due on `day` (YYYYMMDD), completed at noon UTC that day when `done`.
inline std::string todoFile(const std::string& uid, const std::string& day,
                            const std::string& title, bool done = false) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDUE;VALUE=DATE:" + day + "\r\nSUMMARY:" + title +
           (done ? "\r\nSTATUS:COMPLETED\r\nCOMPLETED:" + day + "T120000Z" : "") +
           "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// To-do files as other programs write them, by file name: todoman, the Mac's Reminders through
// iCloud (with a VTIMEZONE, Apple's extensions and a completed item), Thunderbird (floating
// times, its own properties), Nextcloud Tasks (a repeating to-do with an override, a sub-task)
// and a handmade file of two to-dos with LF line ends, folded lines and unknown components.
inline std::vector<std::pair<std::string, std::string>> realWorldTodos() {
    return {
        {"todoman.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//todoman//io.barrera.todoman//EN\r\n"
         "BEGIN:VTODO\r\nUID:4f9c3d1e2a6b4c8d9e0f1a2b3c4d5e6f@example.com\r\n"
         "CREATED:20261101T080000Z\r\nDTSTAMP:20261101T080000Z\r\n"
         "LAST-MODIFIED:20261101T080000Z\r\nDUE;VALUE=DATE:20261119\r\nPRIORITY:4\r\n"
         "SEQUENCE:1\r\nSTATUS:NEEDS-ACTION\r\nSUMMARY:Dentist appointment\r\n"
         "DESCRIPTION:Bring the insurance card\r\nLOCATION:Hauptstraße 5\r\n"
         "END:VTODO\r\nEND:VCALENDAR\r\n"},
        {"icloud.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Apple Inc.//iOS 17.1//EN\r\n"
         "CALSCALE:GREGORIAN\r\nBEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\n"
         "TZOFFSETFROM:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
         "DTSTART:19810329T020000\r\nTZNAME:MESZ\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
         "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
         "DTSTART:19961027T030000\r\nTZNAME:MEZ\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
         "END:VTIMEZONE\r\nBEGIN:VTODO\r\nCREATED:20261102T091500Z\r\n"
         "DTSTAMP:20261102T091700Z\r\nDTSTART;TZID=Europe/Berlin:20261118T090000\r\n"
         "DUE;TZID=Europe/Berlin:20261118T090000\r\nLAST-MODIFIED:20261102T091700Z\r\n"
         "PRIORITY:1\r\nSEQUENCE:0\r\nSTATUS:NEEDS-ACTION\r\nSUMMARY:Call Ren\xC3\xA9\r\n"
         "UID:8A3F2B61-0C4D-4E5F-9A7B-1C2D3E4F5A6B\r\nX-APPLE-SORT-ORDER:690000000\r\n"
         "URL;VALUE=URI:https://example.com/call\r\nBEGIN:VALARM\r\n"
         "UID:0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7\r\nX-WR-ALARMUID:0E1F2A3B\r\n"
         "TRIGGER;VALUE=DATE-TIME:20261118T080000Z\r\nACTION:DISPLAY\r\n"
         "DESCRIPTION:Reminder\r\nEND:VALARM\r\nEND:VTODO\r\nBEGIN:VTODO\r\n"
         "COMPLETED:20261105T171200Z\r\nDTSTAMP:20261105T171200Z\r\n"
         "PERCENT-COMPLETE:100\r\nSTATUS:COMPLETED\r\nSUMMARY:Return the library books\r\n"
         "UID:1B2C3D4E-5F60-7182-93A4-B5C6D7E8F901\r\nX-APPLE-SORT-ORDER:690000100\r\n"
         "END:VTODO\r\nEND:VCALENDAR\r\n"},
        {"thunderbird.ics",
         "BEGIN:VCALENDAR\r\nPRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN\r\n"
         "VERSION:2.0\r\nBEGIN:VTODO\r\nCREATED:20261103T120000Z\r\n"
         "LAST-MODIFIED:20261110T073000Z\r\nDTSTAMP:20261110T073000Z\r\n"
         "UID:d2e7b9a4-5c1f-4e3a-8b6d-0f9e8d7c6b5a\r\nSUMMARY:File the tax return\r\n"
         "PRIORITY:5\r\nSTATUS:COMPLETED\r\nCOMPLETED:20261110T083000\r\n"
         "PERCENT-COMPLETE:100\r\nX-MOZ-GENERATION:3\r\nDUE:20261115T170000\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER;VALUE=DURATION;RELATED=END:-PT30M\r\n"
         "DESCRIPTION:Default Mozilla Description\r\nEND:VALARM\r\nEND:VTODO\r\n"
         "BEGIN:VTODO\r\nUID:e3f8c0b5-6d2a-4f4b-9c7e-1a0f9e8d7c6b\r\nSUMMARY:Renew the car "
         "insurance\r\nDUE:20261128T100000\r\nX-MOZ-LASTACK:20261101T000000Z\r\n"
         "END:VTODO\r\nEND:VCALENDAR\r\n"},
        {"nextcloud.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Nextcloud Tasks v0.15.0\r\n"
         "BEGIN:VTODO\r\nUID:nc-weekly-review\r\nCREATED:20261101T100000\r\n"
         "DTSTAMP:20261101T100000\r\nSUMMARY:Weekly review\r\nDTSTART;VALUE=DATE:20261116\r\n"
         "DUE;VALUE=DATE:20261120\r\nRRULE:FREQ=WEEKLY;BYDAY=FR;UNTIL=20270101\r\n"
         "CATEGORIES:work\r\nCLASS:PRIVATE\r\nEND:VTODO\r\nBEGIN:VTODO\r\n"
         "UID:nc-weekly-review\r\nRECURRENCE-ID;VALUE=DATE:20261127\r\n"
         "SUMMARY:Weekly review (moved)\r\nDUE;VALUE=DATE:20261126\r\nEND:VTODO\r\n"
         "BEGIN:VTODO\r\nUID:nc-subtask\r\nRELATED-TO;RELTYPE=PARENT:nc-weekly-review\r\n"
         "SUMMARY:Clear the inbox\r\nPERCENT-COMPLETE:40\r\nSTATUS:IN-PROCESS\r\n"
         "END:VTODO\r\nEND:VCALENDAR\r\n"},
        {"handmade.ics",
         "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Example Corp//Handmade 1.0//EN\n"
         "BEGIN:VTODO\nUID:pay-1\nDTSTAMP:20260101T000000Z\nCREATED:20251201T000000Z\n"
         "SUMMARY:Pay rent\nDUE;VALUE=DATE:20261120\nSTATUS:NEEDS-ACTION\nPRIORITY:5\n"
         "CATEGORIES:admin,money\nRESOURCES:bank\nUNKNOWNPROP:keep me\n"
         "STYLED-DESCRIPTION;VALUE=TEXT;FMTTYPE=text/html:<b>rent</b>\n"
         "X-OLD;X-PARAM=\"a;b:c\":value\nREQUEST-STATUS:2.0;Success\nCOLOR:red\n"
         "DESCRIPTION:A note long enough that the program which wrote it had to fold i\n"
         " t over two lines\nBEGIN:X-FOO-COMP\nX-FOO:bar\nEND:X-FOO-COMP\nEND:VTODO\n"
         "BEGIN:VTODO\nUID:bins-1\nDTSTAMP:20260101T000000Z\nSUMMARY:Bins\n"
         "CATEGORIES:home,weekly\nSTATUS:NEEDS-ACTION\nEND:VTODO\nEND:VCALENDAR\n"},
    };
}

}  // namespace olvex::platform::testing

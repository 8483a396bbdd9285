#include "platform/linux/calendar_store/reminder_summary.h"

#include <unicode/timezone.h>

#include <cstdint>
#include <memory>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_times.h"
#include "platform/linux/calendar_store/record_codec.h"

// The summary is a tag and a version byte, the local zone it depends on (empty when none) and
// the reminders, each field in a fixed order, in the form of record_codec.h.
namespace olvex::platform::ical {
namespace {

constexpr char kTag = 'R';
constexpr char kVersion = 1;

using Writer = RecordWriter;
using Reader = RecordReader;

// The bits of the flag numbers that say which optional parts follow.
constexpr uint64_t kTitle = 1, kNotes = 2, kUrl = 4, kCompleted = 8, kCompletionDate = 16,
                   kDue = 32;

void putOptional(Writer& w, const std::optional<std::string>& s) {
    if (s) w.text(*s);
}

// The parts of due date components, each a bit of one flag number, the zone the last.
void putDue(Writer& w, const DateComponents& due) {
    const std::optional<int>* parts[] = {&due.year, &due.month,  &due.day,
                                         &due.hour, &due.minute, &due.second};
    uint64_t flags = due.timeZone ? uint64_t{1} << 6 : 0;
    for (size_t i = 0; i < 6; ++i) flags |= parts[i]->has_value() ? uint64_t{1} << i : 0;
    w.number(flags);
    for (const auto* part : parts) {
        if (*part) w.integer(**part);
    }
    putOptional(w, due.timeZone);
}

DateComponents takeDue(Reader& r) {
    DateComponents due;
    std::optional<int>* parts[] = {&due.year, &due.month,  &due.day,
                                   &due.hour, &due.minute, &due.second};
    uint64_t flags = r.number();
    for (size_t i = 0; i < 6; ++i) {
        if (flags & (1u << i)) *parts[i] = r.integer();
    }
    if (flags & (1u << 6)) due.timeZone = r.text();
    return due;
}

void putReminder(Writer& w, const Reminder& reminder) {
    w.text(reminder.calendarItemIdentifier);
    w.number((reminder.title ? kTitle : 0) | (reminder.notes ? kNotes : 0) |
             (reminder.url ? kUrl : 0) | (reminder.completed ? kCompleted : 0) |
             (reminder.completionDate ? kCompletionDate : 0) |
             (reminder.dueDateComponents ? kDue : 0));
    putOptional(w, reminder.title);
    putOptional(w, reminder.notes);
    putOptional(w, reminder.url);
    if (reminder.completionDate) w.instant(*reminder.completionDate);
    if (reminder.dueDateComponents) putDue(w, *reminder.dueDateComponents);
    w.integer(reminder.priority);
    putAlarms(w, reminder.alarms);
    putRules(w, reminder.recurrenceRules);
}

Reminder takeReminder(Reader& r) {
    Reminder reminder;
    reminder.calendarItemIdentifier = r.text();
    uint64_t flags = r.number();
    if (flags & kTitle) reminder.title = r.text();
    if (flags & kNotes) reminder.notes = r.text();
    if (flags & kUrl) reminder.url = r.text();
    reminder.completed = flags & kCompleted;
    if (flags & kCompletionDate) reminder.completionDate = r.instant();
    if (flags & kDue) reminder.dueDateComponents = takeDue(r);
    reminder.priority = r.integer();
    reminder.alarms = takeAlarms(r);
    reminder.recurrenceRules = takeRules(r);
    return reminder;
}

}  // namespace

FileReminders remindersOfObject(icalcomponent* object) {
    FileReminders found;
    if (!object) return found;
    const long uses = localZoneUsesOnThisThread();
    for (const auto& item : itemsOf(object, ICAL_VTODO_COMPONENT)) {
        if (item.master) found.reminders.push_back(readReminder(object, item.master, {}));
    }
    found.readInLocalZone = localZoneUsesOnThisThread() != uses;
    for (auto& reminder : found.reminders) reminder.calendar.reset();
    return found;
}

FileReminders remindersOfFile(const std::string& text) {
    return remindersOfObject(parseObject(text).get());
}

std::string reminderSummary(const FileReminders& found, std::string_view localZone) {
    std::string out{kTag, kVersion};
    Writer w(out);
    w.text(found.readInLocalZone ? localZone : std::string_view());
    w.number(found.reminders.size());
    for (const auto& reminder : found.reminders) putReminder(w, reminder);
    return out;
}

std::optional<std::vector<Reminder>> remindersOfSummary(std::string_view summary,
                                                        std::string_view localZone) {
    if (summary.size() < 2 || summary[0] != kTag || summary[1] != kVersion) return std::nullopt;
    Reader r(summary.substr(2));
    std::string zone = r.text();
    if (r.failed() || (!zone.empty() && zone != localZone)) return std::nullopt;
    std::vector<Reminder> reminders(r.count());
    for (auto& reminder : reminders) reminder = takeReminder(r);
    if (r.failed() || !r.atEnd()) return std::nullopt;
    return reminders;
}

std::string localZoneKey() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    UErrorCode status = U_ZERO_ERROR;
    const char* version = icu::TimeZone::getTZDataVersion(status);
    // A zone made from a rule or an abbreviation may share its name with another: the offset
    // tells those apart, the data version a change of a named zone's rules.
    return processZoneName() + ' ' + std::to_string(zone->getRawOffset()) + ' ' +
           (U_SUCCESS(status) ? version : "");
}

}  // namespace olvex::platform::ical

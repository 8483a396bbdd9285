#include "platform/linux/calendar_store/reminder_summary.h"

#include <unicode/timezone.h>

#include <cstdint>
#include <memory>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_times.h"
#include "platform/linux/calendar_store/record_codec.h"

// The summary is a tag and a version byte, the local zone it depends on (empty when none) and
// the reminders, each field in a fixed order, in the form of record_codec.h. Each reminder is its
// UID, its flags and the rest as one text, so that a listing can choose among them before it builds
// any.
namespace olvex::platform::ical {
namespace {

constexpr char kTag = 'R';
constexpr char kVersion = 2;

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

// The readers below fill `to`, or only read over the bytes when it is null: a summary is read
// over whole on the screening threads, where nothing is allocated, before any is built.
void takeDue(Reader& r, DateComponents* to) {
    const uint64_t flags = r.number();
    for (size_t i = 0; i < 6; ++i) {
        if (!(flags & (1u << i))) continue;
        const int part = r.integer();
        if (!to) continue;
        std::optional<int>* parts[] = {&to->year, &to->month,  &to->day,
                                       &to->hour, &to->minute, &to->second};
        *parts[i] = part;
    }
    if (!(flags & (1u << 6))) return;
    const std::string_view zone = r.view();
    if (to) to->timeZone = std::string(zone);
}

uint64_t flagsOf(const Reminder& reminder) {
    return (reminder.title ? kTitle : 0) | (reminder.notes ? kNotes : 0) |
           (reminder.url ? kUrl : 0) | (reminder.completed ? kCompleted : 0) |
           (reminder.completionDate ? kCompletionDate : 0) |
           (reminder.dueDateComponents ? kDue : 0);
}

// What follows a reminder's UID and flags.
void putRest(Writer& w, const Reminder& reminder) {
    putOptional(w, reminder.title);
    putOptional(w, reminder.notes);
    putOptional(w, reminder.url);
    if (reminder.completionDate) w.instant(*reminder.completionDate);
    if (reminder.dueDateComponents) putDue(w, *reminder.dueDateComponents);
    w.integer(reminder.priority);
    putAlarms(w, reminder.alarms);
    putRules(w, reminder.recurrenceRules);
}

void takeRest(Reader& r, uint64_t flags, Reminder* to) {
    auto text = [&](uint64_t flag, std::optional<std::string> Reminder::*field) {
        if (!(flags & flag)) return;
        const std::string_view value = r.view();
        if (to) to->*field = std::string(value);
    };
    text(kTitle, &Reminder::title);
    text(kNotes, &Reminder::notes);
    text(kUrl, &Reminder::url);
    if (to) to->completed = flags & kCompleted;
    if (flags & kCompletionDate) {
        const double date = r.instant();
        if (to) to->completionDate = date;
    }
    if (flags & kDue) takeDue(r, to ? &to->dueDateComponents.emplace() : nullptr);
    const int priority = r.integer();
    if (to) to->priority = priority;
    takeAlarms(r, to ? &to->alarms : nullptr);
    takeRules(r, to ? &to->recurrenceRules : nullptr);
}

// The header of a summary: the reader after the zone and count, and the count; absent when
// the summary is not of this version or needs another local zone.
std::optional<std::pair<Reader, size_t>> opened(std::string_view summary,
                                                std::string_view localZone) {
    if (summary.size() < 2 || summary[0] != kTag || summary[1] != kVersion) return std::nullopt;
    Reader r(summary.substr(2));
    std::string_view zone = r.view();
    if (r.failed() || (!zone.empty() && zone != localZone)) return std::nullopt;
    const size_t count = r.count();
    if (r.failed()) return std::nullopt;
    return std::pair(r, count);
}

SummarizedReminder takeSummarized(Reader& r) {
    SummarizedReminder s;
    s.uid = r.view();
    s.flags = r.number();
    s.completed = s.flags & kCompleted;
    s.rest = r.view();
    return s;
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
    std::string rest;
    for (const auto& reminder : found.reminders) {
        w.text(reminder.calendarItemIdentifier);
        w.number(flagsOf(reminder));
        rest.clear();
        Writer restWriter(rest);
        putRest(restWriter, reminder);
        w.text(rest);
    }
    return out;
}

bool summaryHolds(std::string_view summary, std::string_view localZone) {
    auto header = opened(summary, localZone);
    if (!header) return false;
    auto& [r, count] = *header;
    for (size_t i = 0; i < count && !r.failed(); ++i) {
        const SummarizedReminder s = takeSummarized(r);
        Reader rest(s.rest);
        takeRest(rest, s.flags, nullptr);
        if (rest.failed() || !rest.atEnd()) return false;
    }
    return !r.failed() && r.atEnd();
}

void summarizedReminders(std::string_view summary, std::vector<SummarizedReminder>& out) {
    // The local zone held when summaryHolds said so; it is not looked at again.
    if (summary.size() < 2) return;
    Reader r(summary.substr(2));
    r.view();
    const size_t count = r.count();
    for (size_t i = 0; i < count && !r.failed(); ++i) out.push_back(takeSummarized(r));
}

Reminder reminderOf(const SummarizedReminder& summarized) {
    Reminder reminder;
    reminder.calendarItemIdentifier = std::string(summarized.uid);
    Reader r(summarized.rest);
    takeRest(r, summarized.flags, &reminder);
    return reminder;
}

std::optional<std::vector<Reminder>> remindersOfSummary(std::string_view summary,
                                                        std::string_view localZone) {
    if (!summaryHolds(summary, localZone)) return std::nullopt;
    std::vector<SummarizedReminder> listed;
    summarizedReminders(summary, listed);
    std::vector<Reminder> reminders;
    reminders.reserve(listed.size());
    for (const auto& s : listed) reminders.push_back(reminderOf(s));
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

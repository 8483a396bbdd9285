#include "platform/linux/calendar_store/reminder_summary.h"

#include <unicode/timezone.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/linux/calendar_store/ical_internal.h"
#include "platform/linux/calendar_store/ical_reading.h"
#include "platform/linux/calendar_store/ical_times.h"

// The summary is a tag and a version byte, the local zone it depends on (empty when none) and
// the reminders, each field in a fixed order: numbers as LEB128 varints (signed ones zigzagged),
// instants as their 8 bytes, texts as length and bytes, optional parts behind bit flags.
namespace olvex::platform::ical {
namespace {

constexpr char kTag = 'R';
constexpr char kVersion = 1;

class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}
    void number(uint64_t n) {
        while (n >= 0x80) {
            out_ += static_cast<char>((n & 0x7f) | 0x80);
            n >>= 7;
        }
        out_ += static_cast<char>(n);
    }
    void integer(int64_t n) {
        number((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
    }
    void instant(double t) {
        char bytes[sizeof t];
        std::memcpy(bytes, &t, sizeof t);
        out_.append(bytes, sizeof t);
    }
    void text(std::string_view s) {
        number(s.size());
        out_ += s;
    }
    void integers(const std::vector<int>& values) {
        number(values.size());
        for (int v : values) integer(v);
    }

  private:
    std::string& out_;
};

// Reads what Writer wrote; any read past the end, or a value out of its range, marks it failed,
// and every later read gives zero.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool failed() const { return failed_; }
    bool atEnd() const { return in_.empty(); }
    uint64_t number() {
        uint64_t n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (in_.empty()) return fail();
            auto byte = static_cast<unsigned char>(in_.front());
            in_.remove_prefix(1);
            n |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return n;
        }
        return fail();
    }
    int integer() {
        uint64_t n = number();
        auto v = static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
        if (v < INT32_MIN || v > INT32_MAX) return static_cast<int>(fail());
        return static_cast<int>(v);
    }
    double instant() {
        double t = 0;
        if (in_.size() < sizeof t) return static_cast<double>(fail());
        std::memcpy(&t, in_.data(), sizeof t);
        in_.remove_prefix(sizeof t);
        return t;
    }
    std::string text() {
        uint64_t size = number();
        if (size > in_.size()) {
            fail();
            return {};
        }
        std::string s(in_.substr(0, size));
        in_.remove_prefix(size);
        return s;
    }
    // A count of things each at least one byte long: more than the bytes left is damage.
    size_t count() {
        uint64_t n = number();
        if (n > in_.size()) return fail();
        return n;
    }
    std::vector<int> integers() {
        std::vector<int> values(count());
        for (int& v : values) v = integer();
        return values;
    }

  private:
    uint64_t fail() {
        failed_ = true;
        in_ = {};
        return 0;
    }
    std::string_view in_;
    bool failed_ = false;
};

// The bits of the flag numbers that say which optional parts follow.
constexpr uint64_t kTitle = 1, kNotes = 2, kUrl = 4, kCompleted = 8, kCompletionDate = 16,
                   kDue = 32;
constexpr uint64_t kAbsolute = 1, kLocation = 2;
constexpr uint64_t kEnds = 1, kEndDate = 2;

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

void putRule(Writer& w, const RecurrenceRule& rule) {
    w.integer(rule.frequency);
    w.integer(rule.interval);
    w.number(rule.daysOfTheWeek.size());
    for (const auto& day : rule.daysOfTheWeek) {
        w.integer(day.dayOfTheWeek);
        w.integer(day.weekNumber);
    }
    for (const auto* list : {&rule.daysOfTheMonth, &rule.daysOfTheYear, &rule.weeksOfTheYear,
                             &rule.monthsOfTheYear, &rule.setPositions}) {
        w.integers(*list);
    }
    const auto& end = rule.recurrenceEnd;
    w.number((end ? kEnds : 0) | (end && end->endDate ? kEndDate : 0));
    if (!end) return;
    if (end->endDate) w.instant(*end->endDate);
    w.integer(end->occurrenceCount);
}

RecurrenceRule takeRule(Reader& r) {
    RecurrenceRule rule;
    rule.frequency = r.integer();
    rule.interval = r.integer();
    rule.daysOfTheWeek.resize(r.count());
    for (auto& day : rule.daysOfTheWeek) {
        day.dayOfTheWeek = r.integer();
        day.weekNumber = r.integer();
    }
    for (auto* list : {&rule.daysOfTheMonth, &rule.daysOfTheYear, &rule.weeksOfTheYear,
                       &rule.monthsOfTheYear, &rule.setPositions}) {
        *list = r.integers();
    }
    uint64_t end = r.number();
    if (end & kEnds) {
        rule.recurrenceEnd.emplace();
        if (end & kEndDate) rule.recurrenceEnd->endDate = r.instant();
        rule.recurrenceEnd->occurrenceCount = r.integer();
    }
    return rule;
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
    w.number(reminder.alarms.size());
    for (const auto& alarm : reminder.alarms) {
        w.number((alarm.absoluteDate ? kAbsolute : 0) | (alarm.structuredLocation ? kLocation : 0));
        if (alarm.absoluteDate) w.instant(*alarm.absoluteDate);
        w.instant(alarm.relativeOffset);
        if (alarm.structuredLocation) w.text(alarm.structuredLocation->title);
    }
    w.number(reminder.recurrenceRules.size());
    for (const auto& rule : reminder.recurrenceRules) putRule(w, rule);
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
    reminder.alarms.resize(r.count());
    for (auto& alarm : reminder.alarms) {
        uint64_t alarmFlags = r.number();
        if (alarmFlags & kAbsolute) alarm.absoluteDate = r.instant();
        alarm.relativeOffset = r.instant();
        if (alarmFlags & kLocation) alarm.structuredLocation = StructuredLocation{r.text()};
    }
    reminder.recurrenceRules.resize(r.count());
    for (auto& rule : reminder.recurrenceRules) rule = takeRule(r);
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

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
// instants as their 8 bytes, texts as length and bytes, optional parts behind bit flags. Each
// reminder is its UID, its flags and the rest as one text, so that a listing can choose among
// them before it builds any.
namespace olvex::platform::ical {
namespace {

constexpr char kTag = 'R';
constexpr char kVersion = 2;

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
    std::string_view view() {
        uint64_t size = number();
        if (size > in_.size()) {
            fail();
            return {};
        }
        std::string_view s = in_.substr(0, size);
        in_.remove_prefix(size);
        return s;
    }
    std::string text() { return std::string(view()); }
    // A count of things each at least one byte long: more than the bytes left is damage.
    size_t count() {
        uint64_t n = number();
        if (n > in_.size()) return fail();
        return n;
    }
    // Into `to`, or only read over when it is null.
    void integers(std::vector<int>* to) {
        const size_t n = count();
        if (to) to->resize(n);
        for (size_t i = 0; i < n; ++i) {
            int v = integer();
            if (to) (*to)[i] = v;
        }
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

void takeRule(Reader& r, RecurrenceRule* to) {
    const int frequency = r.integer(), interval = r.integer();
    if (to) to->frequency = frequency, to->interval = interval;
    const size_t days = r.count();
    if (to) to->daysOfTheWeek.resize(days);
    for (size_t i = 0; i < days; ++i) {
        const int day = r.integer(), week = r.integer();
        if (to) to->daysOfTheWeek[i] = {day, week};
    }
    for (auto list : {&RecurrenceRule::daysOfTheMonth, &RecurrenceRule::daysOfTheYear,
                      &RecurrenceRule::weeksOfTheYear, &RecurrenceRule::monthsOfTheYear,
                      &RecurrenceRule::setPositions}) {
        r.integers(to ? &(to->*list) : nullptr);
    }
    const uint64_t end = r.number();
    if (!(end & kEnds)) return;
    std::optional<double> date;
    if (end & kEndDate) date = r.instant();
    const int count = r.integer();
    if (to) to->recurrenceEnd = RecurrenceEnd{date, count};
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
    const size_t alarms = r.count();
    if (to) to->alarms.resize(alarms);
    for (size_t i = 0; i < alarms; ++i) {
        const uint64_t alarmFlags = r.number();
        std::optional<double> absolute;
        if (alarmFlags & kAbsolute) absolute = r.instant();
        const double offset = r.instant();
        std::optional<std::string_view> location;
        if (alarmFlags & kLocation) location = r.view();
        if (!to) continue;
        Alarm& alarm = to->alarms[i];
        alarm.absoluteDate = absolute;
        alarm.relativeOffset = offset;
        if (location) alarm.structuredLocation = StructuredLocation{std::string(*location)};
    }
    const size_t rules = r.count();
    if (to) to->recurrenceRules.resize(rules);
    for (size_t i = 0; i < rules; ++i) takeRule(r, to ? &to->recurrenceRules[i] : nullptr);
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

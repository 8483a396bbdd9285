/*
 * Writes alarms and recurrence rules into a record and reads them back. Each list goes out as a
 * count followed by its items, and the take functions read the fields in exactly the order the put
 * functions wrote them, since nothing in the bytes names a field. A change of order here therefore
 * needs a new kVersion in the reminder summary, or summaries already written are misread.
 */
#include "platform/linux/calendar_store/record_codec.h"

#include <cstring>

namespace olvex::platform::ical {
namespace {

// The bits of the flag numbers that say which optional parts follow.
constexpr uint64_t kAbsolute = 1, kLocation = 2;
// A rule without an end writes 0, one that ends by count alone 1, one with an end date 3; kEndDate
// is not written without kEnds.
constexpr uint64_t kEnds = 1, kEndDate = 2;

void putRule(RecordWriter& w, const RecurrenceRule& rule) {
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
    // Written beside an end date too, so the reader takes a count whenever kEnds is set.
    w.integer(end->occurrenceCount);
}

void takeRule(RecordReader& r, RecurrenceRule* to) {
    // Declarators are initialised from left to right, so the frequency is read before the
    // interval, as written.
    const int frequency = r.integer(), interval = r.integer();
    if (to) to->frequency = frequency, to->interval = interval;
    // At most the bytes still left, and zero on damage, which bounds the resize that follows.
    const size_t days = r.count();
    if (to) to->daysOfTheWeek.resize(days);
    for (size_t i = 0; i < days; ++i) {
        const int day = r.integer(), week = r.integer();
        if (to) to->daysOfTheWeek[i] = {day, week};
    }
    // Pointers to members, because a null `to` has no lists to point at; the order must stay that
    // of putRule.
    for (auto list : {&RecurrenceRule::daysOfTheMonth, &RecurrenceRule::daysOfTheYear,
                      &RecurrenceRule::weeksOfTheYear, &RecurrenceRule::monthsOfTheYear,
                      &RecurrenceRule::setPositions}) {
        r.integers(to ? &(to->*list) : nullptr);
    }
    const uint64_t end = r.number();
    // A reader that has already failed gives zero here and leaves as if the rule had no end.
    if (!(end & kEnds)) return;
    std::optional<double> date;
    if (end & kEndDate) date = r.instant();
    const int count = r.integer();
    if (to) to->recurrenceEnd = RecurrenceEnd{date, count};
}

}  // namespace

void putAlarms(RecordWriter& w, const std::vector<Alarm>& alarms) {
    w.number(alarms.size());
    for (const auto& alarm : alarms) {
        w.number((alarm.absoluteDate ? kAbsolute : 0) | (alarm.structuredLocation ? kLocation : 0));
        if (alarm.absoluteDate) w.instant(*alarm.absoluteDate);
        // Has no flag: the offset is written for an absolute alarm as well, and takeAlarms reads
        // it unconditionally.
        w.instant(alarm.relativeOffset);
        if (alarm.structuredLocation) w.text(alarm.structuredLocation->title);
    }
}

void takeAlarms(RecordReader& r, std::vector<Alarm>* to) {
    const size_t alarms = r.count();
    if (to) to->resize(alarms);
    for (size_t i = 0; i < alarms; ++i) {
        const uint64_t flags = r.number();
        std::optional<double> absolute;
        if (flags & kAbsolute) absolute = r.instant();
        const double offset = r.instant();
        std::optional<std::string_view> location;
        // Held as a view so that reading over allocates nothing; the string is made only when
        // there is an alarm to fill.
        if (flags & kLocation) location = r.view();
        if (!to) continue;
        Alarm& alarm = (*to)[i];
        alarm.absoluteDate = absolute;
        alarm.relativeOffset = offset;
        if (location) alarm.structuredLocation = StructuredLocation{std::string(*location)};
    }
}

void putRules(RecordWriter& w, const std::vector<RecurrenceRule>& rules) {
    w.number(rules.size());
    for (const auto& rule : rules) putRule(w, rule);
}

void takeRules(RecordReader& r, std::vector<RecurrenceRule>* to) {
    const size_t rules = r.count();
    if (to) to->resize(rules);
    // After damage midway the loop still runs to the count, on zeros, so it is the reader's
    // failed() that tells whether the rules count.
    for (size_t i = 0; i < rules; ++i) takeRule(r, to ? &(*to)[i] : nullptr);
}

}  // namespace olvex::platform::ical

#include "platform/linux/calendar_store/record_codec.h"

#include <cstring>

namespace olvex::platform::ical {
namespace {

// The bits of the flag numbers that say which optional parts follow.
constexpr uint64_t kAbsolute = 1, kLocation = 2;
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
    w.integer(end->occurrenceCount);
}

void takeRule(RecordReader& r, RecurrenceRule* to) {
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

}  // namespace

void RecordWriter::number(uint64_t n) {
    while (n >= 0x80) {
        out_ += static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    out_ += static_cast<char>(n);
}

void RecordWriter::integer(int64_t n) {
    number((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
}

void RecordWriter::instant(double t) {
    char bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);
    out_.append(bytes, sizeof t);
}

void RecordWriter::text(std::string_view s) {
    number(s.size());
    out_ += s;
}

void RecordWriter::integers(const std::vector<int>& values) {
    number(values.size());
    for (int v : values) integer(v);
}

uint64_t RecordReader::number() {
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

int RecordReader::integer() {
    uint64_t n = number();
    auto v = static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
    if (v < INT32_MIN || v > INT32_MAX) return static_cast<int>(fail());
    return static_cast<int>(v);
}

double RecordReader::instant() {
    double t = 0;
    if (in_.size() < sizeof t) return static_cast<double>(fail());
    std::memcpy(&t, in_.data(), sizeof t);
    in_.remove_prefix(sizeof t);
    return t;
}

std::string_view RecordReader::view() {
    uint64_t size = number();
    if (size > in_.size()) {
        fail();
        return {};
    }
    std::string_view s = in_.substr(0, size);
    in_.remove_prefix(size);
    return s;
}

size_t RecordReader::count() {
    uint64_t n = number();
    if (n > in_.size()) return fail();
    return n;
}

void RecordReader::integers(std::vector<int>* to) {
    const size_t n = count();
    if (to) to->resize(n);
    for (size_t i = 0; i < n; ++i) {
        int v = integer();
        if (to) (*to)[i] = v;
    }
}

uint64_t RecordReader::fail() {
    failed_ = true;
    in_ = {};
    return 0;
}

void putAlarms(RecordWriter& w, const std::vector<Alarm>& alarms) {
    w.number(alarms.size());
    for (const auto& alarm : alarms) {
        w.number((alarm.absoluteDate ? kAbsolute : 0) | (alarm.structuredLocation ? kLocation : 0));
        if (alarm.absoluteDate) w.instant(*alarm.absoluteDate);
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
    for (size_t i = 0; i < rules; ++i) takeRule(r, to ? &(*to)[i] : nullptr);
}

}  // namespace olvex::platform::ical

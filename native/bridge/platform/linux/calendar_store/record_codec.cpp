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

RecurrenceRule takeRule(RecordReader& r) {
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

std::string RecordReader::text() {
    uint64_t size = number();
    if (size > in_.size()) {
        fail();
        return {};
    }
    std::string s(in_.substr(0, size));
    in_.remove_prefix(size);
    return s;
}

size_t RecordReader::count() {
    uint64_t n = number();
    if (n > in_.size()) return fail();
    return n;
}

std::vector<int> RecordReader::integers() {
    std::vector<int> values(count());
    for (int& v : values) v = integer();
    return values;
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

std::vector<Alarm> takeAlarms(RecordReader& r) {
    std::vector<Alarm> alarms(r.count());
    for (auto& alarm : alarms) {
        uint64_t flags = r.number();
        if (flags & kAbsolute) alarm.absoluteDate = r.instant();
        alarm.relativeOffset = r.instant();
        if (flags & kLocation) alarm.structuredLocation = StructuredLocation{r.text()};
    }
    return alarms;
}

void putRules(RecordWriter& w, const std::vector<RecurrenceRule>& rules) {
    w.number(rules.size());
    for (const auto& rule : rules) putRule(w, rule);
}

std::vector<RecurrenceRule> takeRules(RecordReader& r) {
    std::vector<RecurrenceRule> rules(r.count());
    for (auto& rule : rules) rule = takeRule(r);
    return rules;
}

}  // namespace olvex::platform::ical

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_store.h"

// The compact binary form the summaries of item files keep their records in: numbers as LEB128
// varints (signed ones zigzagged), instants as their 8 bytes, texts as length and bytes,
// optional parts behind bit flags.
namespace olvex::platform::ical {

class RecordWriter {
  public:
    explicit RecordWriter(std::string& out) : out_(out) {}
    void number(uint64_t n);
    void integer(int64_t n);
    void instant(double t);
    void text(std::string_view s);
    void integers(const std::vector<int>& values);

  private:
    std::string& out_;
};

// Reads what RecordWriter wrote; any read past the end, or a value out of its range, marks it
// failed, and every later read gives zero.
class RecordReader {
  public:
    explicit RecordReader(std::string_view in) : in_(in) {}
    bool failed() const { return failed_; }
    bool atEnd() const { return in_.empty(); }
    uint64_t number();
    int integer();
    double instant();
    std::string text();
    // A count of things each at least one byte long: more than the bytes left is damage.
    size_t count();
    std::vector<int> integers();

  private:
    uint64_t fail();
    std::string_view in_;
    bool failed_ = false;
};

void putAlarms(RecordWriter& w, const std::vector<Alarm>& alarms);
std::vector<Alarm> takeAlarms(RecordReader& r);
void putRules(RecordWriter& w, const std::vector<RecurrenceRule>& rules);
std::vector<RecurrenceRule> takeRules(RecordReader& r);

}  // namespace olvex::platform::ical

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
    // A text, viewing what is read.
    std::string_view view();
    std::string text() { return std::string(view()); }
    // A count of things each at least one byte long: more than the bytes left is damage.
    size_t count();
    // Into `to`, or only read over when it is null.
    void integers(std::vector<int>* to);

  private:
    uint64_t fail();
    std::string_view in_;
    bool failed_ = false;
};

// Alarms and rules; the readers fill `to`, or only read over the bytes when it is null (a summary
// read over whole on the screening threads, where nothing is allocated, before any is built).
void putAlarms(RecordWriter& w, const std::vector<Alarm>& alarms);
void takeAlarms(RecordReader& r, std::vector<Alarm>* to);
void putRules(RecordWriter& w, const std::vector<RecurrenceRule>& rules);
void takeRules(RecordReader& r, std::vector<RecurrenceRule>* to);

}  // namespace olvex::platform::ical

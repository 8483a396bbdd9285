#pragma once

#include <cstdint>
#include <cstring>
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

// The readers and writers are called for every value of a summary: inline.
inline void RecordWriter::number(uint64_t n) {
    while (n >= 0x80) {
        out_ += static_cast<char>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    out_ += static_cast<char>(n);
}

inline void RecordWriter::integer(int64_t n) {
    number((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
}

inline void RecordWriter::instant(double t) {
    char bytes[sizeof t];
    std::memcpy(bytes, &t, sizeof t);
    out_.append(bytes, sizeof t);
}

inline void RecordWriter::text(std::string_view s) {
    number(s.size());
    out_ += s;
}

inline void RecordWriter::integers(const std::vector<int>& values) {
    number(values.size());
    for (int v : values) integer(v);
}

inline uint64_t RecordReader::number() {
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

inline int RecordReader::integer() {
    uint64_t n = number();
    auto v = static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
    if (v < INT32_MIN || v > INT32_MAX) return static_cast<int>(fail());
    return static_cast<int>(v);
}

inline double RecordReader::instant() {
    double t = 0;
    if (in_.size() < sizeof t) return static_cast<double>(fail());
    std::memcpy(&t, in_.data(), sizeof t);
    in_.remove_prefix(sizeof t);
    return t;
}

inline std::string_view RecordReader::view() {
    uint64_t size = number();
    if (size > in_.size()) {
        fail();
        return {};
    }
    std::string_view s = in_.substr(0, size);
    in_.remove_prefix(size);
    return s;
}

inline size_t RecordReader::count() {
    uint64_t n = number();
    if (n > in_.size()) return fail();
    return n;
}

inline void RecordReader::integers(std::vector<int>* to) {
    const size_t n = count();
    if (to) to->resize(n);
    for (size_t i = 0; i < n; ++i) {
        int v = integer();
        if (to) (*to)[i] = v;
    }
}

inline uint64_t RecordReader::fail() {
    failed_ = true;
    in_ = {};
    return 0;
}

// Alarms and rules; the readers fill `to`, or only read over the bytes when it is null (a summary
// read over whole on the screening threads, where nothing is allocated, before any is built).
void putAlarms(RecordWriter& w, const std::vector<Alarm>& alarms);
void takeAlarms(RecordReader& r, std::vector<Alarm>* to);
void putRules(RecordWriter& w, const std::vector<RecurrenceRule>& rules);
void takeRules(RecordReader& r, std::vector<RecurrenceRule>* to);

}  // namespace olvex::platform::ical

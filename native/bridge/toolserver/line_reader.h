#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvex {

// Reads a descriptor line by line, however long a line is. A last line without a line feed is
// still a line. Memory holds the current line and one read ahead, never the lines before.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its line feed; valid until the next call. False at end of input
    // (a read error counts as the end).
    bool next(std::string_view& line);

  private:
    void compact();
    void fill();

    int fd_;
    std::string buffer_;
    size_t start_ = 0;  // first byte of the current line
    size_t scan_ = 0;   // bytes before this hold no line feed of the current line
    bool ended_ = false;
};

}  // namespace olvex

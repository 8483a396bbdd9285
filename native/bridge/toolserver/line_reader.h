#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olvex {

// The longest line the tool server reads: far more than any real tool call. A longer line is
// read to its end without being kept, so memory stays bounded whatever arrives.
inline constexpr size_t kMaxLineBytes = 8 * 1024 * 1024;

enum class LineRead {
    line,     // a line, without its line feed
    tooLong,  // a line longer than the bound, skipped to its end
    end,      // end of input (a read error counts as the end)
};

// Reads a descriptor line by line. A last line without a line feed is still a line. Memory holds
// at most the current line (up to the bound) and one read ahead, never the lines before.
class LineReader {
public:
    explicit LineReader(int fd, size_t maxLine = kMaxLineBytes) : fd_(fd), maxLine_(maxLine) {}

    // The next line; `line` is valid until the next call, and set only for LineRead::line.
    LineRead next(std::string_view& line);

private:
    void compact();
    void fill();

    int fd_;
    size_t maxLine_;
    std::string buffer_;
    size_t start_ = 0;       // first byte of the current line
    size_t scan_ = 0;        // bytes before this hold no line feed of the current line
    bool skipping_ = false;  // the current line is too long: its bytes are dropped as they come
    bool ended_ = false;
};

}  // namespace olvex

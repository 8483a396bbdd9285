#include "toolserver/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace olvex {
namespace {

constexpr size_t kChunk = 64 * 1024;
// After a long line the buffer gives back what it no longer needs.
constexpr size_t kKeptCapacity = 1024 * 1024;

}  // namespace

LineRead LineReader::next(std::string_view& line) {
    for (;;) {
        size_t feed = buffer_.find('\n', scan_);
        if (feed != std::string::npos) {
            bool tooLong = skipping_ || feed - start_ > maxLine_;
            if (!tooLong) line = std::string_view(buffer_).substr(start_, feed - start_);
            start_ = scan_ = feed + 1;
            skipping_ = false;
            return tooLong ? LineRead::tooLong : LineRead::line;
        }
        scan_ = buffer_.size();
        if (scan_ - start_ > maxLine_) skipping_ = true;
        if (skipping_) {
            buffer_.clear();
            start_ = scan_ = 0;
        }
        if (ended_) {
            if (skipping_) {
                skipping_ = false;
                return LineRead::tooLong;
            }
            if (start_ == buffer_.size()) return LineRead::end;
            line = std::string_view(buffer_).substr(start_);
            start_ = scan_ = buffer_.size();
            return LineRead::line;
        }
        compact();
        fill();
    }
}

void LineReader::compact() {
    if (start_ > 0) {
        buffer_.erase(0, start_);
        scan_ -= start_;
        start_ = 0;
    }
    if (buffer_.capacity() > kKeptCapacity && buffer_.capacity() > 4 * (buffer_.size() + kChunk)) {
        buffer_.shrink_to_fit();
    }
}

void LineReader::fill() {
    char chunk[kChunk];
    for (;;) {
        ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got > 0) {
            buffer_.append(chunk, static_cast<size_t>(got));
            return;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking input: wait until it has bytes or ends.
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
        ended_ = true;
        return;
    }
}

}  // namespace olvex

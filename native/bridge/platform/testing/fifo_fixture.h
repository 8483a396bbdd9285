#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace olvex::platform::testing {

// A named pipe in place of a profile file (tests only). Nothing may ever wait on it; should a
// reader block anyway, the pipe is opened for writing after a few seconds and closed again, so
// the reader sees end of input and the test fails (`releasedABlockedReader`) instead of hanging.
class FifoFixture {
  public:
    explicit FifoFixture(std::string path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) return;
            int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released_ = true;  // a reader had it open and was waiting for a writer
                ::close(fd);
            }
        });
    }
    ~FifoFixture() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watchdog_.join();
    }
    FifoFixture(const FifoFixture&) = delete;
    FifoFixture& operator=(const FifoFixture&) = delete;

    bool made() const { return made_; }
    bool releasedABlockedReader() const { return released_; }

  private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> released_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watchdog_;
};

}  // namespace olvex::platform::testing

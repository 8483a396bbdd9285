#include "platform/linux/vdir/parallel_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace olvex::platform::vdir::detail {
namespace {

constexpr size_t kMostReaders = 4;
constexpr size_t kItemsPerReader = 64;  // fewer are read faster than threads start

// How many results the calling thread lets come in before it wakes, once it has had to wait.
constexpr size_t kStride = 32;

// What the readers and the calling thread share, under one lock. Either side sleeps only when
// it must and is woken only when there is a stride of work for it: the calling thread when the
// result it waits for is in and a stride beyond it (or all there will be, or all the readers can
// give before it makes room), the readers when half of their room is free again. So a store of
// small files costs a few wake-ups per stride, not one per file.
class Schedule {
  public:
    Schedule(size_t n, size_t slots, size_t readers)
        : n_(n), slots_(slots), readers_(readers), bytes_(slots, kEmpty) {}

    // The next item to produce, once there is room for its result; absent at the end.
    std::optional<size_t> take() {
        std::unique_lock lock(mutex_);
        if (!room()) {
            ++readersWaiting_;
            wakeConsumerIfDue();
            room_.wait(lock, [&] { return room(); });
            --readersWaiting_;
        }
        if (stopped_ || next_ >= n_) return std::nullopt;
        return next_++;
    }
    // For the calling thread while its next result is not in: an item to produce itself, when
    // there is one and room for it.
    std::optional<size_t> help(size_t waitingFor) {
        std::lock_guard lock(mutex_);
        if (stopped_ || bytes_[waitingFor % slots_] != kEmpty || next_ >= n_ || !room())
            return std::nullopt;
        return next_++;
    }
    void produced(size_t i, size_t bytes) {
        std::lock_guard lock(mutex_);
        bytes_[i % slots_] = bytes;
        held_ += bytes;
        ++produced_;
        wakeConsumerIfDue();
    }
    // A reader is done, at the end or failing.
    void readerGone() {
        std::lock_guard lock(mutex_);
        --readers_;
        wakeConsumerIfDue();
    }
    // Waits until item i, the next to consume, was produced; false when the run stopped first.
    bool awaitProduced(size_t i) {
        std::unique_lock lock(mutex_);
        if (!stopped_ && bytes_[i % slots_] != kEmpty) return true;
        consumerWaiting_ = true;
        ready_.wait(lock, [&] { return stopped_ || consumerDue(); });
        consumerWaiting_ = false;
        return !stopped_;
    }
    void consumed(size_t i) {
        std::lock_guard lock(mutex_);
        held_ -= bytes_[i % slots_];
        bytes_[i % slots_] = kEmpty;
        consumed_ = i + 1;
        bool halfFree = next_ - consumed_ <= slots_ / 2 && held_ <= kMostBytesAhead / 2;
        if (readersWaiting_ > 0 && halfFree) room_.notify_all();
    }
    // Ends the run; the first failure is the one the caller sees.
    void stop(std::exception_ptr failure = nullptr) {
        std::lock_guard lock(mutex_);
        if (failure && !failure_) failure_ = failure;
        stopped_ = true;
        room_.notify_all();
        ready_.notify_all();
    }
    std::exception_ptr failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    static constexpr size_t kEmpty = static_cast<size_t>(-1);  // a slot without a result

    bool room() const {
        return stopped_ || next_ >= n_ || (next_ < consumed_ + slots_ && held_ < kMostBytesAhead);
    }
    // The next result is in, and a stride beyond it, or no reader will add more before the
    // calling thread makes room or for good.
    bool consumerDue() const {
        return bytes_[consumed_ % slots_] != kEmpty &&
               (produced_ >= consumed_ + kStride || produced_ == n_ || readersWaiting_ == readers_);
    }
    void wakeConsumerIfDue() {
        if (consumerWaiting_ && consumerDue()) ready_.notify_one();
    }

    const size_t n_;
    const size_t slots_;
    size_t readers_;  // those still running
    std::mutex mutex_;
    std::condition_variable room_;   // readers wait here for room
    std::condition_variable ready_;  // the calling thread waits here for its next results
    std::vector<size_t> bytes_;      // what each slot's result holds, or kEmpty
    size_t next_ = 0;                // the next item to hand out
    size_t consumed_ = 0;            // the items below it are consumed
    size_t produced_ = 0;            // how many are produced, consumed ones included
    size_t held_ = 0;                // bytes of the results produced and not yet consumed
    size_t readersWaiting_ = 0;      // for room
    bool consumerWaiting_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

size_t readersFor(size_t n) {
    // The calling thread reads too whenever its next result is not in yet.
    size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMostReaders + 1);
    return std::min(threads - 1, n / kItemsPerReader);
}

void runInOrder(size_t n, size_t readers, size_t slots,
                const std::function<size_t(size_t, size_t)>& produce,
                const std::function<bool(size_t, size_t)>& consume) {
    Schedule schedule(n, slots, readers);
    auto read = [&] {
        try {
            while (auto i = schedule.take()) {
                size_t bytes = produce(*i, *i % slots);
                schedule.produced(*i, std::min(bytes, kMostBytesAhead));
            }
        } catch (...) {
            schedule.stop(std::current_exception());
        }
        schedule.readerGone();
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < readers; ++t) {
        try {
            pool.emplace_back(read);
        } catch (const std::system_error&) {
            // No more threads to be had: those started share the work.
            for (; t < readers; ++t) schedule.readerGone();
        }
    }
    try {
        for (size_t i = 0; i < n; ++i) {
            if (pool.empty()) {
                produce(i, i % slots);
            } else {
                while (auto j = schedule.help(i)) {
                    size_t bytes = produce(*j, *j % slots);
                    schedule.produced(*j, std::min(bytes, kMostBytesAhead));
                }
                if (!schedule.awaitProduced(i)) break;
            }
            bool more = consume(i, i % slots);
            schedule.consumed(i);
            if (!more) break;
        }
    } catch (...) {
        schedule.stop(std::current_exception());
    }
    schedule.stop();
    for (auto& t : pool) t.join();
    if (auto failure = schedule.failure()) std::rethrow_exception(failure);
}

}  // namespace olvex::platform::vdir::detail

namespace olvex::platform::vdir {

void forStrides(size_t n, size_t stride, const std::function<void(size_t, size_t)>& work) {
    stride = std::max<size_t>(stride, 1);
    const size_t strides = (n + stride - 1) / stride;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&] {
        try {
            for (size_t s; !failed && (s = next++) < strides;)
                work(s * stride, std::min(n, (s + 1) * stride));
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < std::min(detail::readersFor(n), strides - std::min<size_t>(strides, 1));
         ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started share the work
        }
    }
    run();
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace olvex::platform::vdir

#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace olvex::platform::vdir {

// How far reader threads may run ahead of the calling thread: results waiting for it hold at
// most this many bytes (as the caller weighs them) and number at most this many; beyond that
// each reader holds the one item it is working on. A run's memory is so bounded by a few files,
// however large the collection, while a store of small files is read in large strides.
inline constexpr size_t kMostBytesAhead = 4u << 20;
inline constexpr size_t kMostWaitingResults = 1024;

// Runs produce(i) for every i below n on a few reader threads (a listing reads thousands of
// small files, mostly waiting on the file system) and consume(i, result) on the calling thread,
// in order of i, as each result is ready; weigh(result) tells how many bytes a waiting result
// holds. A small n runs on the calling thread alone. consume returning false ends the run. The
// first exception that produce or consume throws ends the run too, and reaches the caller once
// every reader has stopped. produce and weigh must be safe to run on several threads at once.
template <class Produce, class Weigh, class Consume>
void readInOrder(size_t n, Produce&& produce, Weigh&& weigh, Consume&& consume);

// Runs work(begin, end) over [0, n) cut into strides of `stride` items, on a few threads when
// n is large (stat-ing thousands of files mostly waits on the file system), else on the calling
// thread. Strides run in no set order; work must be safe to run on several threads at once. The
// first exception that work throws reaches the caller once every thread has stopped.
void forStrides(size_t n, size_t stride, const std::function<void(size_t, size_t)>& work);

namespace detail {

// How many reader threads a run over n items gets; 0 runs it on the calling thread alone.
size_t readersFor(size_t n);

// The scheduling of readInOrder over `slots` result slots: produce(i, slot) fills slot
// i % slots and gives the bytes it holds, consume(i, slot) empties it; a slot is filled again
// only after it was emptied.
void runInOrder(size_t n, size_t readers, size_t slots,
                const std::function<size_t(size_t, size_t)>& produce,
                const std::function<bool(size_t, size_t)>& consume);

}  // namespace detail

template <class Produce, class Weigh, class Consume>
void readInOrder(size_t n, Produce&& produce, Weigh&& weigh, Consume&& consume) {
    using Result = std::invoke_result_t<Produce&, size_t>;
    size_t readers = detail::readersFor(n);
    std::vector<std::optional<Result>> slots(readers == 0 ? 1 : kMostWaitingResults);
    detail::runInOrder(
        n, readers, slots.size(),
        [&](size_t i, size_t slot) { return weigh(slots[slot].emplace(produce(i))); },
        [&](size_t i, size_t slot) {
            bool more = consume(i, *slots[slot]);
            slots[slot].reset();
            return more;
        });
}

}  // namespace olvex::platform::vdir

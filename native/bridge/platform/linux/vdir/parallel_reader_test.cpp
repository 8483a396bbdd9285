#include "platform/linux/vdir/parallel_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace olvex::platform::vdir {
namespace {

// Small runs stay on the calling thread, large ones use the readers: both must behave alike.
constexpr size_t kSizes[] = {10, 3000};

size_t sizeOf(const std::string& text) {
    return text.size();
}

TEST(ParallelReader, HandsEveryResultOnInOrder) {
    for (size_t n : kSizes) {
        std::vector<std::string> seen;
        readInOrder(
            n, [&](size_t i) { return std::to_string(i * i); }, sizeOf,
            [&](size_t i, std::string& text) {
                EXPECT_EQ(text, std::to_string(i * i));
                seen.push_back(std::move(text));
                return true;
            });
        ASSERT_EQ(seen.size(), n);
        EXPECT_EQ(seen.back(), std::to_string((n - 1) * (n - 1)));
    }
}

TEST(ParallelReader, ReadersRunAheadOfASlowConsumerAsFarAsTheBoundsAndNoFurther) {
    constexpr size_t n = 3000;
    const size_t readers = detail::readersFor(n);
    if (readers == 0) GTEST_SKIP() << "one core: the calling thread reads alone";
    struct Case {
        size_t itemBytes;
        size_t reach;  // how many results the readers get ahead
    } cases[] = {
        {16, kMostWaitingResults},                   // small results: their number binds
        {64u << 10, kMostBytesAhead / (64u << 10)},  // larger ones: their bytes
    };
    for (const auto& c : cases) {
        std::atomic<size_t> ahead{0};
        size_t most = 0;
        readInOrder(
            n,
            [&](size_t) {
                std::string text(c.itemBytes, 'x');
                ++ahead;
                return text;
            },
            sizeOf,
            [&](size_t i, std::string&) {
                // The first result is held until the readers have gone as far as they may.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (i == 0 && ahead < c.reach && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                most = std::max(most, ahead.load());
                --ahead;
                return true;
            });
        EXPECT_GE(most, c.reach) << c.itemBytes;
        EXPECT_LE(most, kMostWaitingResults) << c.itemBytes;
        EXPECT_LE(most * c.itemBytes, kMostBytesAhead + readers * c.itemBytes) << c.itemBytes;
    }
}

TEST(ParallelReader, AReadersExceptionReachesTheCaller) {
    for (size_t n : kSizes) {
        size_t failAt = n / 2;
        std::vector<size_t> consumed;
        try {
            readInOrder(
                n,
                [&](size_t i) {
                    if (i == failAt)
                        throw std::runtime_error("cannot read item " + std::to_string(i));
                    return i;
                },
                [](size_t) { return size_t{8}; },
                [&](size_t i, size_t& value) {
                    EXPECT_EQ(value, i);
                    consumed.push_back(i);
                    return true;
                });
            ADD_FAILURE() << "no exception for " << n;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "cannot read item " + std::to_string(failAt));
        }
        // Whatever came before the failure came in order, and nothing from it on.
        EXPECT_LE(consumed.size(), failAt) << n;
        for (size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i);
    }
}

TEST(ParallelReader, TheConsumerEndsTheRunByFailingOrByDeclining) {
    for (size_t n : kSizes) {
        size_t stopAt = n / 3;
        std::atomic<size_t> produced{0};
        auto produce = [&](size_t i) {
            ++produced;
            return i;
        };
        auto weigh = [](size_t) { return size_t{8}; };
        size_t consumed = 0;
        EXPECT_THROW(readInOrder(n, produce, weigh,
                                 [&](size_t i, size_t&) {
                                     if (i == stopAt) throw std::logic_error("consumer");
                                     return true;
                                 }),
                     std::logic_error);
        produced = 0;
        readInOrder(n, produce, weigh, [&](size_t i, size_t&) {
            ++consumed;
            return i != stopAt;
        });
        EXPECT_EQ(consumed, stopAt + 1) << n;
        EXPECT_LE(produced.load(), stopAt + 1 + kMostWaitingResults) << n;
    }
}

TEST(ParallelReader, NothingToReadRunsNothing) {
    readInOrder(
        0, [](size_t) -> int { throw std::runtime_error("produced"); },
        [](int) -> size_t { throw std::runtime_error("weighed"); },
        [](size_t, int&) -> bool { throw std::runtime_error("consumed"); });
}

TEST(ParallelStrides, EveryItemIsWorkedOnceWhateverTheStride) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{3000}, size_t{3001}}) {
        for (size_t stride : {size_t{1}, size_t{64}, size_t{5000}}) {
            std::vector<std::atomic<int>> worked(n);
            forStrides(n, stride, [&](size_t begin, size_t end) {
                EXPECT_LE(end - begin, stride);
                for (size_t i = begin; i < end; ++i) ++worked[i];
            });
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(worked[i], 1) << "item " << i << " of " << n << ", stride " << stride;
        }
    }
}

TEST(ParallelStrides, AnExceptionReachesTheCaller) {
    for (size_t n : kSizes) {
        try {
            forStrides(n, 1, [&](size_t begin, size_t) {
                if (begin == n / 2) throw std::runtime_error("stride " + std::to_string(begin));
            });
            ADD_FAILURE() << "no exception for " << n;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "stride " + std::to_string(n / 2));
        }
    }
}

}  // namespace
}  // namespace olvex::platform::vdir

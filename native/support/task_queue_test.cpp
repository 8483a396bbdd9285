#include "support/task_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace olvex::support {
namespace {

TEST(TaskQueue, RunsTasksInOrderUntilQuitAndGivesItsStatus) {
    TaskQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) queue.post([&, i] { ran.push_back(i); });
    queue.post([&] { queue.quit(7); });
    queue.post([&] { ran.push_back(99); });  // after quit: dropped
    EXPECT_EQ(queue.run(), 7);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(SerialQueue, RunsPostsFromManyThreadsOneAtATimeOnItsWorker) {
    SerialQueue queue("olvex.test");
    int counter = 0;  // no lock: only the worker touches it
    std::thread::id worker;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                queue.post([&] {
                    ++counter;
                    worker = std::this_thread::get_id();
                });
        });
    for (auto& p : posters) p.join();
    queue.drain();
    EXPECT_EQ(counter, 4000);
    EXPECT_NE(worker, std::this_thread::get_id());
}

}  // namespace
}  // namespace olvex::support

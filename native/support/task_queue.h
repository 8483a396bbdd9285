#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace olvex::support {

// Tasks run one at a time, in the order posted, by whichever thread runs the queue: the
// program's main loop, or the worker of a SerialQueue.
class TaskQueue {
  public:
    void post(std::function<void()> task);
    // Runs posted tasks until quit is called; gives the status passed to quit.
    int run();
    // Makes run return after the task it is running, if any; later posts are dropped.
    void quit(int status);

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> quit_;
};

// A serial queue with a worker thread of its own, named by a label ("olvex.veska.mic").
// Destroying it lets the worker finish the task it runs and drops the rest.
class SerialQueue {
  public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void post(std::function<void()> task) { tasks_.post(std::move(task)); }
    // Waits until every task posted before this call has run. Not to be called on the worker.
    void drain();

  private:
    std::string label_;
    TaskQueue tasks_;
    std::thread worker_;
};

}  // namespace olvex::support

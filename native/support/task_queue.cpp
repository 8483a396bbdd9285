#include "support/task_queue.h"

#include <future>

namespace olvex::support {

void TaskQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (quit_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

int TaskQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
            if (quit_) {
                tasks_.clear();
                return *quit_;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void TaskQueue::quit(int status) {
    {
        std::lock_guard lock(mutex_);
        if (!quit_) quit_ = status;
    }
    wake_.notify_all();
}

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), worker_([this] { tasks_.run(); }) {}

SerialQueue::~SerialQueue() {
    tasks_.quit(0);
    worker_.join();
}

void SerialQueue::drain() {
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

}  // namespace olvex::support

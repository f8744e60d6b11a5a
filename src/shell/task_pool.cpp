#include "shell/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace halvorn {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
};

TaskPool::TaskPool(std::size_t threads) : state_(std::make_shared<State>()), threads_(threads < 1 ? 1 : threads) {
    auto work = [](std::shared_ptr<State> state) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
                if (state->queue.empty()) return;
                job = std::move(state->queue.front());
                state->queue.pop_front();
            }
            try {
                job();
            } catch (...) {
                // An escaping exception would end the process; the job wrappers
                // settle their invocation themselves.
            }
        }
    };
    for (std::size_t i = 0; i < threads_; ++i) std::thread(work, state_).detach();
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

void TaskPool::post(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

}  // namespace halvorn

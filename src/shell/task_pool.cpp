#include "shell/task_pool.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace halvorn {

struct TaskPool::State {
    struct Queued {
        Job job;
        JobKind kind = JobKind::operation;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    bool stopping = false;
    bool closed = false;
    // By kind: the most workers its jobs may hold at once, and how many they hold.
    std::array<std::size_t, 2> most{};
    std::array<std::size_t, 2> running{};
    std::condition_variable idle;

    static std::size_t index(JobKind kind) { return static_cast<std::size_t>(kind); }
    bool any_running() const { return running[0] + running[1] > 0; }

    // The first queued job a free worker may take, in the order posted.
    std::deque<Queued>::iterator next() {
        return std::find_if(queue.begin(), queue.end(), [this](const Queued& queued) {
            return running[index(queued.kind)] < most[index(queued.kind)];
        });
    }
};

TaskPool::TaskPool(std::size_t operation_workers, std::size_t request_reserve)
    : state_(std::make_shared<State>()), threads_(std::max<std::size_t>(operation_workers, 1) + request_reserve) {
    state_->most[State::index(JobKind::operation)] = threads_ - request_reserve;
    state_->most[State::index(JobKind::request)] = threads_ > 1 ? threads_ - 1 : 1;
    auto work = [](std::shared_ptr<State> state) {
        for (;;) {
            State::Queued taken;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->stopping || state->next() != state->queue.end(); });
                const auto found = state->next();
                if (state->closed || found == state->queue.end()) return;
                taken = std::move(*found);
                state->queue.erase(found);
                ++state->running[State::index(taken.kind)];
            }
            try {
                taken.job();
            } catch (...) {  // NOLINT(bugprone-empty-catch): an escape would end the process; jobs settle their own
            }
            // Whatever the job held goes with it, before it counts as ended.
            taken.job = nullptr;
            // This worker looks at the queue again before it waits, so a job
            // held back by its kind's limit is not forgotten.
            {
                std::lock_guard lock(state->mutex);
                --state->running[State::index(taken.kind)];
            }
            state->idle.notify_all();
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

void TaskPool::close() {
    std::deque<State::Queued> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = state_->closed = true;
        dropped.swap(state_->queue);
    }
    state_->wake.notify_all();
    // Dropped outside the lock: what a job holds may answer or post as it goes.
    dropped.clear();
}

bool TaskPool::wait_idle(std::chrono::milliseconds within) {
    std::unique_lock lock(state_->mutex);
    return state_->idle.wait_for(lock, within, [this] { return !state_->any_running(); });
}

void TaskPool::post(Job job, JobKind kind) {
    {
        std::lock_guard lock(state_->mutex);
        // Refused after the close: the job goes with the parameter, once the
        // lock is released.
        if (state_->closed) return;
        state_->queue.push_back(State::Queued{std::move(job), kind});
    }
    state_->wake.notify_one();
}

}  // namespace halvorn

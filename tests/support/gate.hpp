#pragma once
// A gate that test code waits at until the test opens it, counting who
// arrived. Every wait is bounded, so a test that never opens it fails instead
// of hanging.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvorn::test {

class Gate {
public:
    explicit Gate(std::chrono::seconds bound = std::chrono::seconds(30)) : bound_(bound) {}

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // False when the gate stayed shut for the whole bound.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound_, [&] { return open_; });
    }
    void arrive() {
        std::lock_guard lock(mutex_);
        ++arrived_;
        changed_.notify_all();
    }
    bool wait_arrivals(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound_, [&] { return arrived_ >= n; });
    }

private:
    std::chrono::seconds bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

}  // namespace halvorn::test

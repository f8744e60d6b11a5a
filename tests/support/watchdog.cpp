/*
 * Starts a thread that waits up to the limit for the destructor to set done_. If that never
 * happens, the thread reports a gtest failure at the caller's location and ends the process.
 */
#include "support/watchdog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace halvorn::test {

Watchdog::Watchdog(std::chrono::seconds limit, std::string what, std::source_location where) {
    thread_ = std::thread([this, limit, what = std::move(what), where] {
        std::unique_lock lock(mutex_);
        // The predicate also covers spurious wakeups and a destructor that ran before the wait
        // began.
        if (disarmed_.wait_for(lock, limit, [this] { return done_; })) return;
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << what << " did not end in " << limit.count() << " s";
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, so both streams are flushed first.
        std::_Exit(EXIT_FAILURE);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
}

}  // namespace halvorn::test

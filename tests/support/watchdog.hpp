#pragma once
// A bound on a call that should end by itself (a stall rule, a time-out, a
// gate the test opens): should it hang, the test program fails at once with
// what did not end, instead of running into the test runner's time-out with
// no word about the cause. A hung call cannot be abandoned safely (it still
// uses the test's objects), so the program ends there.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>
#include <utility>

namespace halvorn::test {

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what,
             std::source_location where = std::source_location::current());
    ~Watchdog();  // disarms it
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// Runs `call` under a watchdog of `limit` and answers what it answers.
template <class Call>
decltype(auto) within(std::chrono::seconds limit, std::string what, Call&& call,
                      std::source_location where = std::source_location::current()) {
    Watchdog watchdog(limit, std::move(what), where);
    return std::forward<Call>(call)();
}

}  // namespace halvorn::test

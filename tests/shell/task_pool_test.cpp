#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/reply.hpp"
#include "shell/task_pool.hpp"
#include "support/gate.hpp"

namespace halvorn::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(TaskPool, FourBlockingJobsRunAtOnceAndAFifthWaitsForAFreeWorker) {
    TaskPool pool;
    ASSERT_GE(pool.threads(), 4u);
    // Shared with the jobs: they may still be leaving the gate when the test ends.
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < 4; ++i)
        pool.post([gate] {
            gate->arrive();
            gate->wait();
        });
    // All four are inside their bodies at the same time.
    ASSERT_TRUE(gate->wait_arrivals(4));
    auto fifth = std::make_shared<std::promise<void>>();
    pool.post([fifth] { fifth->set_value(); });
    auto done = fifth->get_future();
    EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
    gate->open();
    EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
}

TEST(TaskPool, RequestsLeaveOneWorkerForOperations) {
    TaskPool pool;
    const int requests = static_cast<int>(pool.threads()) + 1;
    auto gate = std::make_shared<Gate>();
    auto started = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < requests; ++i)
        pool.post(
            [gate, started] {
                ++*started;
                gate->arrive();
                gate->wait();
            },
            JobKind::request);
    ASSERT_TRUE(gate->wait_arrivals(static_cast<int>(pool.threads()) - 1));
    auto operation = std::make_shared<std::promise<void>>();
    pool.post([operation] { operation->set_value(); });
    EXPECT_EQ(operation->get_future().wait_for(30s), std::future_status::ready);
    EXPECT_EQ(started->load(), static_cast<int>(pool.threads()) - 1);
    // Once the held requests end, the rest run.
    gate->open();
    EXPECT_TRUE(gate->wait_arrivals(requests));
}

// Jobs that each wait at a gate of their own, recording the order they start.
class HeldJobs {
public:
    HeldJobs() = default;
    HeldJobs(const HeldJobs&) = delete;
    HeldJobs& operator=(const HeldJobs&) = delete;
    ~HeldJobs() {
        for (auto& [name, gate] : gates_) gate->open();
    }

    // Posts a job that records `name` as it starts and then waits at its gate.
    void post(TaskPool& pool, const std::string& name, JobKind kind) {
        auto gate = std::make_shared<Gate>();
        gates_.emplace(name, gate);
        pool.post(
            [gate, name, started = started_] {
                started->record(name);
                gate->wait();
            },
            kind);
    }
    void post(TaskPool& pool, std::initializer_list<std::pair<const char*, JobKind>> jobs) {
        for (const auto& [name, kind] : jobs) post(pool, name, kind);
    }
    // Holds every worker the operations may take, with operations named
    // `prefix` 1 to 4; true once all of them run.
    bool hold_operation_workers(TaskPool& pool, const std::string& prefix) {
        for (std::size_t i = 1; i <= TaskPool::OPERATION_WORKERS; ++i)
            post(pool, prefix + std::to_string(i), JobKind::operation);
        return started(TaskPool::OPERATION_WORKERS).size() == TaskPool::OPERATION_WORKERS;
    }
    void release(const std::string& name) { gates_.at(name)->open(); }
    // The names started so far, once `count` have (or the bound passed).
    std::vector<std::string> started(std::size_t count) { return started_->wait(count); }

private:
    struct Started {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> names;
        void record(const std::string& name) {
            std::lock_guard lock(mutex);
            names.push_back(name);
            changed.notify_all();
        }
        std::vector<std::string> wait(std::size_t count) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 30s, [&] { return names.size() >= count; });
            return names;
        }
    };
    // Shared with the jobs, which may outlive the test.
    std::shared_ptr<Started> started_ = std::make_shared<Started>();
    std::map<std::string, std::shared_ptr<Gate>> gates_;
};

// Operations held by a server that never lets go take only the workers that
// are theirs: the status refresh and both version checks still start, each on
// a worker of its own, while a fifth operation waits.
TEST(TaskPool, HeldOperationsLeaveTheReserveToRequests) {
    TaskPool pool;
    HeldJobs jobs;
    ASSERT_TRUE(jobs.hold_operation_workers(pool, "scan "));
    jobs.post(pool,
              {{"scan 5", JobKind::operation}, {"status", JobKind::request}, {"launcher version", JobKind::request}});
    const auto started = jobs.started(6);
    ASSERT_EQ(started.size(), 6u) << "a request waited behind the held operations";
    // The two start at once, in either order.
    std::vector<std::string> requests(started.begin() + 4, started.end());
    std::ranges::sort(requests);
    EXPECT_EQ(requests, (std::vector<std::string>{"launcher version", "status"}));
    // Once one of them ends, the next request takes its worker; the fifth
    // operation still waits, which it would not if it had a worker of its own.
    jobs.release("launcher version");
    jobs.post(pool, "content version", JobKind::request);
    const auto after = jobs.started(7);
    ASSERT_EQ(after.size(), 7u) << "a request waited behind the held operations";
    EXPECT_EQ(after.back(), "content version");
    EXPECT_EQ(std::count(after.begin(), after.end(), "scan 5"), 0) << "an operation took a worker of the reserve";
}

// An operation that finds every operation worker busy starts as soon as one
// ends, and those queued behind it start after it, in the order posted, while
// a request posted among them does not wait for them.
TEST(TaskPool, QueuedOperationsStartAsWorkersFreeInTheOrderPosted) {
    TaskPool pool;
    HeldJobs jobs;
    ASSERT_TRUE(jobs.hold_operation_workers(pool, "held "));
    jobs.post(pool, {{"fifth", JobKind::operation},
                     {"request", JobKind::request},
                     {"sixth", JobKind::operation},
                     {"seventh", JobKind::operation}});
    const auto first = jobs.started(5);
    ASSERT_EQ(first.size(), 5u) << "the request waited behind the queued operations";
    EXPECT_EQ(first.back(), "request");
    const std::vector<std::string> steps[] = {
        {"held 1", "fifth"},
        {"held 2", "sixth"},
        {"held 3", "seventh"},
    };
    std::size_t count = 5;
    for (const auto& step : steps) {
        SCOPED_TRACE(step[0] + " ended");
        jobs.release(step[0]);
        const auto started = jobs.started(++count);
        ASSERT_EQ(started.size(), count) << "no operation started when a worker freed";
        EXPECT_EQ(started.back(), step[1]);
    }
}

TEST(TaskPool, AJobThatThrowsLosesOnlyItself) {
    TaskPool pool(1);
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([] { throw 42; });
    std::promise<int> after;
    pool.post([&] { after.set_value(7); });
    auto value = after.get_future();
    ASSERT_EQ(value.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(value.get(), 7);
}

TEST(TaskPool, DestroyingThePoolDoesNotWaitForABusyWorker) {
    auto gate = std::make_shared<Gate>();
    auto finished = std::make_shared<std::promise<void>>();
    {
        TaskPool pool(1);
        pool.post([gate, finished] {
            gate->arrive();
            gate->wait();
            finished->set_value();
        });
        ASSERT_TRUE(gate->wait_arrivals(1));
    }
    // The pool is gone while its worker still holds the job; the job ends later.
    gate->open();
    EXPECT_EQ(finished->get_future().wait_for(30s), std::future_status::ready);
}

// The close: what waits in the queue never starts, nor does anything posted
// after it, and the wait for the running job is bounded.
TEST(TaskPool, AClosedPoolStartsNothingMoreAndWaitsForItsRunningJobAWhile) {
    struct Case {
        const char* name;
        bool busy;              // a job is running when the pool closes
        bool ends_when_told;    // it ends once told (as an operation stops at its next item)
        milliseconds wait;      // what the close gives it
        bool idle_in_the_wait;  // no job runs any more within that wait
    };
    const Case cases[] = {
        {"an idle pool", false, false, 100ms, true},
        {"a job that ends when told", true, true, 30000ms, true},
        {"a job that does not end in the wait", true, false, 100ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskPool pool(1);
        // Shared with the jobs, which may outlive the pool.
        auto gate = std::make_shared<Gate>();
        auto told = std::make_shared<std::atomic<bool>>(false);
        auto ran = std::make_shared<std::atomic<int>>(0);
        if (c.busy) {
            pool.post([gate, told, ends = c.ends_when_told] {
                gate->arrive();
                if (ends) {
                    for (int i = 0; i < 30000 && !*told; ++i) std::this_thread::sleep_for(1ms);
                } else {
                    gate->wait();
                }
            });
            ASSERT_TRUE(gate->wait_arrivals(1));
        }
        // A job that waits behind the busy one, and one posted after the close;
        // each holds a token, so the test sees when the pool let go of it.
        auto queued_token = std::make_shared<int>(0);
        auto late_token = std::make_shared<int>(0);
        const std::weak_ptr<int> queued_held = queued_token, late_held = late_token;
        if (c.busy) pool.post([ran, token = std::move(queued_token)] { ++*ran; });
        queued_token.reset();
        pool.close();
        pool.post([ran, token = std::move(late_token)] { ++*ran; });
        EXPECT_TRUE(queued_held.expired()) << "the close keeps a job it dropped";
        EXPECT_TRUE(late_held.expired()) << "a job posted after the close is kept";
        *told = true;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(pool.wait_idle(c.wait), c.idle_in_the_wait);
        if (!c.idle_in_the_wait) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, c.wait);
        }
        gate->open();
        EXPECT_TRUE(pool.wait_idle(30000ms)) << "the running job ended, yet the pool is not idle";
        EXPECT_EQ(ran->load(), 0) << "a job started after the close";
    }
}

TEST(ReplyChannel, SettlesExactlyOnceAndADroppedChannelRejects) {
    std::vector<Reply> replies;
    {
        ReplyChannel channel([&](Reply r) { replies.push_back(std::move(r)); }, "get_config");
        ReplyChannel copy = channel;  // NOLINT(performance-unnecessary-copy-initialization): a copy is what is tried
        copy.resolve(Json{{"b", 1}, {"a", "\xfe"}});
        channel.reject("late");
        channel.resolve(1);
        EXPECT_TRUE(channel.settled());
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].resolved);
    EXPECT_EQ(replies[0].json, "{\"a\":\"\xef\xbf\xbd\",\"b\":1}");

    replies.clear();
    {
        ReplyChannel forgotten([&](Reply r) { replies.push_back(std::move(r)); }, "start_repair");
    }
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].resolved);
    EXPECT_EQ(replies[0].json, "\"command start_repair ended without an answer\"");
}

}  // namespace
}  // namespace halvorn::test

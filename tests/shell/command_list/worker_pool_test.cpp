#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/command_list.hpp"
#include "shell/dispatcher.hpp"
#include "shell/reply.hpp"
#include "shell/task_pool.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Replies by command, with the time each arrived; fed from the workers.
class Answers {
public:
    ReplyChannel channel(const std::string& command) {
        return ReplyChannel(
            [this, command](halvorn::Reply reply) {
                std::lock_guard lock(mutex_);
                got_.emplace(command + "#" + std::to_string(got_.size()), std::make_pair(reply, Clock::now()));
                changed_.notify_all();
            },
            command);
    }
    // Waits for `count` replies in all; the replies whose key starts with `command`.
    std::vector<std::pair<halvorn::Reply, Clock::time_point>> wait(std::size_t count, const std::string& command,
                                                                   std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return got_.size() >= count; });
        std::vector<std::pair<halvorn::Reply, Clock::time_point>> out;
        for (const auto& [key, value] : got_)
            if (key.starts_with(command + "#")) out.push_back(value);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::pair<halvorn::Reply, Clock::time_point>> got_;
};

// Four slow status requests hold every worker of the pool; with the status
// deadline another command waits at most that long for a worker.
TEST(WorkerPool, SlowStatusRequestsDelayAnotherCommandByAtMostTheStatusDeadline) {
    constexpr milliseconds STATUS_DEADLINE{800};
    HttpServer status_service, patch_server;
    status_service.fallback(Reply::trickle_forever("{", milliseconds(50)));
    patch_server.route("/version.json", Reply::ok(R"({"launcherVersion":"0.1.0"})"));
    ClosedPort vessar, orrin;
    TestApp app;
    app.use_patch_server(patch_server.port());
    app.endpoint.status_port = status_service.port();
    app.endpoint.status_timeout = STATUS_DEADLINE;
    app.endpoint.vessar_probe_port = vessar.port();
    app.endpoint.tc_orrin_probe_port = orrin.port();
    const auto handle = std::make_shared<const AppHandle>(app.handle());

    TaskPool pool;
    ASSERT_EQ(pool.threads(), 4u);
    auto dispatcher = Dispatcher::create(launcher_commands(), [&pool](Job job) { pool.post(std::move(job)); });
    ASSERT_TRUE(dispatcher) << dispatcher.error();
    Answers answers;
    const auto dispatch = [&](const std::string& command) {
        Invocation invocation{command, Json::object(), answers.channel(command), handle};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
    };

    for (int i = 0; i < 4; ++i) dispatch("get_server_status");
    ASSERT_TRUE(status_service.wait_for_requests(4, std::chrono::seconds(5))) << "the four workers are busy";
    const auto asked = Clock::now();
    dispatch("check_for_updates");

    const auto updates = answers.wait(5, "check_for_updates", STATUS_DEADLINE + std::chrono::seconds(10));
    ASSERT_EQ(updates.size(), 1u) << "no answer: the command starved";
    EXPECT_LT(updates[0].second - asked, STATUS_DEADLINE + milliseconds(1000));
    ASSERT_TRUE(updates[0].first.resolved);
    EXPECT_EQ(Json::parse(updates[0].first.json)["upToDate"], true);
    for (const auto& [reply, when] : answers.wait(5, "get_server_status", std::chrono::seconds(1))) {
        ASSERT_TRUE(reply.resolved);
        EXPECT_EQ(Json::parse(reply.json)["Vessar"]["players"], "?");  // no document: probed
    }
    EXPECT_EQ(answers.wait(5, "get_server_status", std::chrono::seconds(1)).size(), 4u);
}

}  // namespace
}  // namespace halvorn::test

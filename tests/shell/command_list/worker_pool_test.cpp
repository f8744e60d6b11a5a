#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/command_list.hpp"
#include "settings/config.hpp"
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

// Refreshes against a status service that hangs share one request per batch
// and never hold every worker: a scan the player starts meanwhile begins at
// once, and the refreshes and a version check queued behind them still get
// their answers.
TEST(WorkerPool, HangingRefreshesShareTheirRequestAndLeaveAWorkerForAScan) {
    constexpr milliseconds STATUS_RECEIVE{800};  // the silence that ends a status request
    constexpr int REFRESHES = 12;
    HttpServer status_service, patch_server;
    status_service.fallback(Reply::raw("HTTP/1.0 200 OK\r\n\r\n{").stall());
    patch_server.route("/version.json", Reply::ok(R"({"launcherVersion":"0.1.0"})"));
    patch_server.route("/manifest.json", Reply::ok(R"({"files":[]})"));
    ClosedPort vessar, orrin;
    TestApp app;
    TempDir client;
    app.use_patch_server(patch_server.port());
    app.endpoint.status_port = status_service.port();
    app.endpoint.status_timeout = STATUS_RECEIVE;
    app.endpoint.vessar_probe_port = vessar.port();
    app.endpoint.tc_orrin_probe_port = orrin.port();
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));
    const auto handle = std::make_shared<const AppHandle>(app.handle());

    TaskPool pool;
    ASSERT_EQ(pool.threads(), 4u);
    auto dispatcher =
        Dispatcher::create(launcher_commands(), [&pool](Job job, JobKind kind) { pool.post(std::move(job), kind); });
    ASSERT_TRUE(dispatcher) << dispatcher.error();
    Answers answers;
    const auto dispatch = [&](const std::string& command) {
        Invocation invocation{command, Json::object(), answers.channel(command), handle};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
    };

    for (int i = 0; i < REFRESHES; ++i) dispatch("get_server_status");
    ASSERT_TRUE(status_service.wait_for_requests(1, std::chrono::seconds(5)));
    const auto asked = Clock::now();
    dispatch("start_full_scan");
    dispatch("check_for_updates");

    // No refresh ends before its request has waited out the receive time-out,
    // so the scan's answer is the first.
    const auto scan = answers.wait(1, "start_full_scan", STATUS_RECEIVE / 2);
    ASSERT_EQ(scan.size(), 1u) << "the scan waited for a worker";
    EXPECT_LT(scan[0].second - asked, STATUS_RECEIVE / 2);
    const auto payloads = app.events.payloads("scan-progress");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["done"], true);
    EXPECT_FALSE(payloads[0].contains("error"));

    const auto updates = answers.wait(REFRESHES + 2, "check_for_updates", STATUS_RECEIVE * REFRESHES);
    ASSERT_EQ(updates.size(), 1u) << "no answer: the version check starved";
    ASSERT_TRUE(updates[0].first.resolved);
    EXPECT_EQ(Json::parse(updates[0].first.json)["upToDate"], true);
    const auto refreshes = answers.wait(REFRESHES + 2, "get_server_status", std::chrono::seconds(1));
    ASSERT_EQ(refreshes.size(), static_cast<std::size_t>(REFRESHES));
    for (const auto& [reply, when] : refreshes) {
        ASSERT_TRUE(reply.resolved);
        EXPECT_EQ(Json::parse(reply.json)["Vessar"]["players"], "?");  // no document: probed
    }
    // The refreshes running at once shared one request: a batch per worker
    // that requests may hold, never one request each.
    EXPECT_LE(status_service.requests().size(), static_cast<std::size_t>(REFRESHES) / (pool.threads() - 1));
}

}  // namespace
}  // namespace halvorn::test

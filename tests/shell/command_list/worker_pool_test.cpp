#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "app/command_list.hpp"
#include "platform/scope_guard.hpp"
#include "settings/config.hpp"
#include "shell/dispatcher.hpp"
#include "shell/reply.hpp"
#include "shell/task_pool.hpp"
#include "support/gate.hpp"
#include "support/http_server.hpp"
#include "support/patch_options.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {
namespace {

// Replies by command, fed from the workers.
class Answers {
public:
    ReplyChannel channel(const std::string& command) {
        return ReplyChannel(
            [this, command](halvorn::Reply reply) {
                std::lock_guard lock(mutex_);
                got_.emplace(command + "#" + std::to_string(got_.size()), reply);
                changed_.notify_all();
            },
            command);
    }
    // Waits for `count` replies in all; the replies whose key starts with `command`.
    std::vector<halvorn::Reply> wait(std::size_t count, const std::string& command, std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return got_.size() >= count; });
        std::vector<halvorn::Reply> out;
        for (const auto& [key, reply] : got_)
            if (key.starts_with(command + "#")) out.push_back(reply);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, halvorn::Reply> got_;
};

// Refreshes against a status service that hangs share one request and never
// hold every worker: a scan the player starts meanwhile runs to its end while
// the service still holds its answer, and the refreshes and a version check
// queued behind them get their answers once it gives one. The service holds
// each request at a gate the test opens and no receive time-out comes near,
// so what happens does not depend on how fast the machine is.
TEST(WorkerPool, HangingRefreshesShareTheirRequestAndLeaveAWorkerForAScan) {
    constexpr int REFRESHES = 12;
    constexpr std::chrono::seconds WAIT{30};
    Gate service_answers;
    std::atomic<int> in_flight{0}, most_in_flight{0};
    HttpServer status_service, patch_server;
    status_service.route("/status", [&](const RecordedRequest&) {
        const int now = ++in_flight;
        int most = most_in_flight.load();
        while (now > most && !most_in_flight.compare_exchange_weak(most, now)) {}
        service_answers.wait();
        --in_flight;
        return Reply::raw("HTTP/1.0 200 OK\r\n\r\n{");  // no document: both galaxies are probed
    });
    // However the test ends, the held requests go before the server joins them.
    const platform::ScopeGuard open_at_the_end([&] { service_answers.open(); });
    patch_server.route("/version.json", Reply::ok(R"({"launcherVersion":"0.1.0"})"));
    patch_server.route("/manifest.json", Reply::ok(R"({"files":[]})"));
    ClosedPort vessar, orrin;
    TestApp app;
    TempDir client;
    app.use_patch_server(patch_server.port());
    app.endpoint.status_port = status_service.port();
    app.endpoint.status_timeout = std::chrono::milliseconds(120000);
    PatchOptions options = options_for(app);
    options.galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()};
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));
    const auto handle = std::make_shared<const AppHandle>(app.handle());

    TaskPool pool;
    ASSERT_EQ(pool.threads(), 4u);
    auto dispatcher = Dispatcher::create(
        launcher_commands(options), [&pool](Job job, JobKind kind) { pool.post(std::move(job), kind); }, app.cancel);
    ASSERT_TRUE(dispatcher) << dispatcher.error();
    Answers answers;
    const auto dispatch = [&](const std::string& command) {
        Invocation invocation{command, Json::object(), answers.channel(command), handle};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
    };

    for (int i = 0; i < REFRESHES; ++i) dispatch("get_server_status");
    ASSERT_TRUE(status_service.wait_for_requests(1, WAIT));
    dispatch("start_full_scan");
    dispatch("check_for_updates");

    // The service still holds its answer, so only a worker the refreshes left
    // free can have run the scan.
    const auto scan = answers.wait(1, "start_full_scan", WAIT);
    ASSERT_EQ(scan.size(), 1u) << "the scan waited for a worker";
    const auto payloads = app.events.payloads("scan-progress");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["done"], true);
    EXPECT_FALSE(payloads[0].contains("error"));
    EXPECT_TRUE(answers.wait(0, "get_server_status", WAIT).empty()) << "a refresh ended before the service answered";
    EXPECT_EQ(status_service.requests().size(), 1u) << "refreshes running at once made a request each";

    service_answers.open();
    const auto updates = answers.wait(REFRESHES + 2, "check_for_updates", WAIT);
    ASSERT_EQ(updates.size(), 1u) << "no answer: the version check starved";
    ASSERT_TRUE(updates[0].resolved);
    EXPECT_EQ(Json::parse(updates[0].json)["upToDate"], true);
    const auto refreshes = answers.wait(REFRESHES + 2, "get_server_status", WAIT);
    ASSERT_EQ(refreshes.size(), static_cast<std::size_t>(REFRESHES));
    for (const auto& reply : refreshes) {
        ASSERT_TRUE(reply.resolved);
        EXPECT_EQ(Json::parse(reply.json)["Vessar"]["players"], "?");  // no document: probed
    }
    // The refreshes that ran at once shared their request: never two in flight.
    EXPECT_EQ(most_in_flight.load(), 1);
}

}  // namespace
}  // namespace halvorn::test

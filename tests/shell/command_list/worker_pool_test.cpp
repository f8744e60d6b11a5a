#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
    std::vector<halvorn::Reply> wait(std::size_t count, const std::string& command, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return got_.size() >= count; });
        std::vector<halvorn::Reply> out;
        for (const auto& [key, reply] : got_)
            if (key.starts_with(command + "#")) out.push_back(reply);
        return out;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return got_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, halvorn::Reply> got_;
};

// The launcher's commands on a real task pool, invoked from one window.
struct PooledCommands {
    PooledCommands(TestApp& app, const PatchOptions& options)
        : handle(std::make_shared<const AppHandle>(app.handle())),
          dispatcher(Dispatcher::create(
              launcher_commands(options), [this](Job job, JobKind kind) { pool.post(std::move(job), kind); },
              app.cancel)) {}
    // Its answers are kept under `label`, the command's name unless given.
    void dispatch(const std::string& command, const std::string& label = "") {
        ASSERT_TRUE(dispatcher) << dispatcher.error();
        Invocation invocation{command, Json::object(), answers.channel(label.empty() ? command : label), handle};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
    }

    TaskPool pool;
    Answers answers;
    std::shared_ptr<const AppHandle> handle;
    Result<Dispatcher> dispatcher;
};

// Refreshes against a status service that hangs share one request and never
// hold every worker: a scan the player starts meanwhile runs to its end while
// the service still holds its answer, and so does a version check asked
// meanwhile; the refreshes get their answers once it gives one. The service holds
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
    app.endpoint.status_timeout = app.endpoint.status_deadline = std::chrono::milliseconds(120000);
    PatchOptions options = options_for(app);
    options.galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()};
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));
    PooledCommands commands(app, options);
    ASSERT_GT(static_cast<std::size_t>(REFRESHES), commands.pool.threads());
    auto& answers = commands.answers;
    const auto dispatch = [&](const std::string& command) { commands.dispatch(command); };

    for (int i = 0; i < REFRESHES; ++i) dispatch("get_server_status");
    ASSERT_TRUE(status_service.wait_for_requests(1, WAIT));
    dispatch("start_full_scan");
    dispatch("check_for_updates");

    // The service still holds its answer, so only workers the refreshes left
    // free can have run the scan and the check.
    const auto scan = answers.wait(2, "start_full_scan", WAIT);
    ASSERT_EQ(scan.size(), 1u) << "the scan waited for a worker";
    const auto updates = answers.wait(2, "check_for_updates", WAIT);
    ASSERT_EQ(updates.size(), 1u) << "no answer: the version check starved";
    ASSERT_TRUE(updates[0].resolved);
    EXPECT_EQ(Json::parse(updates[0].json)["upToDate"], true);
    const auto payloads = app.events.payloads("scan-progress");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["done"], true);
    EXPECT_FALSE(payloads[0].contains("error"));
    EXPECT_TRUE(answers.wait(0, "get_server_status", WAIT).empty()) << "a refresh ended before the service answered";
    EXPECT_EQ(status_service.requests().size(), 1u) << "refreshes running at once made a request each";

    service_answers.open();
    const auto refreshes = answers.wait(REFRESHES + 2, "get_server_status", WAIT);
    ASSERT_EQ(refreshes.size(), static_cast<std::size_t>(REFRESHES));
    for (const auto& reply : refreshes) {
        ASSERT_TRUE(reply.resolved);
        EXPECT_EQ(Json::parse(reply.json)["Vessar"]["players"], "?");  // no document: probed
    }
    // The refreshes that ran at once shared their request: never two in flight.
    EXPECT_EQ(most_in_flight.load(), 1);
}

// A status service that trickles (a space every 100 ms, well inside the
// receive time-out) holds the start's refresh and four more presses of
// Refresh: they share one request and one worker, so both version checks
// asked meanwhile are answered within their own time-out, and once the
// service ends its answer all five refreshes get that one answer. The trickle
// lasts until the test lets it end, so what happens does not depend on how
// fast the machine is.
TEST(WorkerPool, TricklingRefreshesJoinOneRequestAndLeaveTheVersionChecksTheirWorkers) {
    constexpr int REFRESHES = 5;
    constexpr std::chrono::seconds WAIT{30};
    std::atomic<bool> let_go{false};
    HttpServer status_service, patch_server;
    status_service.route("/status", std::move(Reply::raw(http_response(200, "Connection: close\r\n", ""))
                                                  .trickle_while([&let_go] { return !let_go; }, " ", milliseconds{100})
                                                  .send(R"({"Vessar":{"online":true,"players":7}})")));
    patch_server.route("/version.json", Reply::ok(R"({"launcherVersion":"0.1.0"})"));
    ClosedPort vessar, orrin;
    TestApp app;
    TempDir client;
    app.use_patch_server(patch_server.port(), milliseconds{5000});
    app.endpoint.status_port = status_service.port();
    app.endpoint.status_timeout = milliseconds{2000};
    app.endpoint.status_deadline = std::chrono::milliseconds(120000);
    PatchOptions options = options_for(app);
    options.galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()};
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));
    PooledCommands commands(app, options);
    auto& answers = commands.answers;
    // However the test ends, the trickle ends and the refreshes answer before
    // what they answer into goes.
    const platform::ScopeGuard let_it_end([&] {
        let_go = true;
        (void)commands.pool.wait_idle(WAIT);
    });
    const auto dispatch = [&](const std::string& command) { commands.dispatch(command); };

    for (int i = 0; i < REFRESHES; ++i) dispatch("get_server_status");
    ASSERT_TRUE(status_service.wait_for_requests(1, WAIT));
    dispatch("check_launcher_update");
    dispatch("check_for_updates");
    for (const char* command : {"check_launcher_update", "check_for_updates"}) {
        SCOPED_TRACE(command);
        const auto version = answers.wait(2, command, app.endpoint.version_timeout);
        ASSERT_EQ(version.size(), 1u) << "the version check found no worker within its time-out";
        ASSERT_TRUE(version[0].resolved);
        EXPECT_EQ(Json::parse(version[0].json)["upToDate"], true);
        EXPECT_FALSE(Json::parse(version[0].json).contains("error"));
    }
    EXPECT_TRUE(answers.wait(0, "get_server_status", WAIT).empty()) << "a refresh ended while the service trickled";
    EXPECT_EQ(status_service.requests().size(), 1u) << "a refresh made a request of its own";

    let_go = true;
    const auto refreshes = answers.wait(REFRESHES + 2, "get_server_status", WAIT);
    ASSERT_EQ(refreshes.size(), static_cast<std::size_t>(REFRESHES));
    for (const auto& reply : refreshes) {
        ASSERT_TRUE(reply.resolved);
        EXPECT_EQ(reply.json, refreshes[0].json);
    }
    EXPECT_EQ(Json::parse(refreshes[0].json)["Vessar"]["players"], 7);
    EXPECT_EQ(status_service.requests().size(), 1u);
    // A refresh after the answer asks anew.
    dispatch("get_server_status");
    ASSERT_EQ(answers.wait(REFRESHES + 3, "get_server_status", WAIT).size(), static_cast<std::size_t>(REFRESHES + 1));
    EXPECT_EQ(status_service.requests().size(), 2u);
}

// Scans held by a patch server that trickles their manifest (a space a tenth
// of a second apart, inside every time-out, so they stay connected) take every
// worker the long operations may: the galaxy status and both version checks
// are still answered, each within its own time-out, and a fifth and a sixth
// scan wait, then start in the order they came as the held ones end.
TEST(WorkerPool, HeldScansLeaveWorkersForTheStatusAndVersionChecksAndTheNextScansStartInOrder) {
    constexpr std::size_t HELD = TaskPool::OPERATION_WORKERS;
    constexpr std::size_t SCANS = HELD + 2;
    constexpr std::chrono::seconds WAIT{30};
    // By manifest request, in the order they came: the trickle ends once set.
    std::array<std::atomic<bool>, SCANS> let_go{};
    std::atomic<std::size_t> manifests{0};
    HttpServer patch_server, status_service;
    patch_server.route("/manifest.json", [&](const RecordedRequest&) {
        const std::size_t at = manifests++;
        return std::move(
            Reply::raw(http_response(200, "Connection: close\r\n", ""))
                .trickle_while([&let_go, at] { return at < let_go.size() && !let_go[at]; }, " ", milliseconds{100})
                .send(R"({"files":[]})"));
    });
    patch_server.route("/version.json", Reply::ok(R"({"launcherVersion":"0.1.0"})"));
    status_service.route("/status", Reply::ok(R"({"TC-Orrin":{"online":false},"Vessar":{"online":true,"players":7}})"));
    TestApp app;
    TempDir client;
    app.use_patch_server(patch_server.port());
    app.endpoint.status_port = status_service.port();
    app.endpoint.status_timeout = milliseconds{10000};
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));
    PooledCommands commands(app, options_for(app));
    auto& answers = commands.answers;
    // However the test ends, the trickles end and the scans answer before
    // what they answer into goes.
    const platform::ScopeGuard let_all_go([&] {
        for (auto& flag : let_go) flag = true;
        (void)commands.pool.wait_idle(WAIT);
    });
    const auto dispatch = [&](const std::string& command, const std::string& label) {
        commands.dispatch(command, label);
    };
    const auto scan = [](std::size_t number) { return "scan " + std::to_string(number); };

    // The server counts a request as it comes, before its route has run: wait
    // for the routes too.
    const auto wait_for_manifests = [&](std::size_t count) {
        const auto routed_by = std::chrono::steady_clock::now() + WAIT;
        while (manifests.load() < count && std::chrono::steady_clock::now() < routed_by)
            std::this_thread::sleep_for(milliseconds{5});
    };
    for (std::size_t i = 1; i <= HELD; ++i) dispatch("start_full_scan", scan(i));
    ASSERT_TRUE(patch_server.wait_for_requests(HELD, WAIT));
    wait_for_manifests(HELD);
    ASSERT_EQ(manifests.load(), HELD) << "the held scans did not all ask for the manifest";
    for (std::size_t i = HELD + 1; i <= SCANS; ++i) dispatch("start_full_scan", scan(i));
    for (const char* command : {"get_server_status", "check_launcher_update", "check_for_updates"})
        dispatch(command, command);

    const auto within = std::max(app.endpoint.status_timeout, app.endpoint.version_timeout);
    const auto status = answers.wait(3, "get_server_status", within);
    ASSERT_EQ(status.size(), 1u) << "the galaxy status found no worker";
    EXPECT_EQ(Json::parse(status[0].json)["Vessar"]["players"], 7);
    for (const char* command : {"check_launcher_update", "check_for_updates"}) {
        SCOPED_TRACE(command);
        const auto version = answers.wait(3, command, within);
        ASSERT_EQ(version.size(), 1u) << "the version check found no worker";
        EXPECT_EQ(Json::parse(version[0].json)["upToDate"], true);
    }
    EXPECT_EQ(manifests.load(), HELD) << "a queued scan started while the held ones ran";
    EXPECT_EQ(answers.size(), 3u) << "a held scan ended";

    // One held scan ends: the fifth takes its worker, the sixth waits.
    const std::size_t requests_before = patch_server.requests().size();
    let_go[0] = true;
    ASSERT_TRUE(patch_server.wait_for_requests(requests_before + 1, WAIT)) << "no queued scan started";
    wait_for_manifests(HELD + 1);
    EXPECT_EQ(manifests.load(), HELD + 1);
    EXPECT_EQ(answers.size(), 4u);
    let_go[HELD] = true;
    const auto next = answers.wait(5, scan(HELD + 1), WAIT);
    ASSERT_EQ(next.size(), 1u) << "the scan that came fifth was not the one that started";
    EXPECT_TRUE(answers.wait(5, scan(SCANS), WAIT).empty());

    for (auto& flag : let_go) flag = true;
    for (std::size_t i = 1; i <= SCANS; ++i) {
        SCOPED_TRACE(scan(i));
        const auto ended = answers.wait(SCANS + 3, scan(i), WAIT);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_TRUE(ended[0].resolved);
    }
    const auto payloads = app.events.payloads("scan-progress");
    ASSERT_EQ(payloads.size(), SCANS);
    for (const Json& payload : payloads) EXPECT_FALSE(payload.contains("error")) << payload.dump();
}

}  // namespace
}  // namespace halvorn::test

#include <gtest/gtest.h>

#include "patch/commands.hpp"
#include "settings/config.hpp"
#include "support/http_server.hpp"
#include "support/patch_options.hpp"
#include "support/small_fs.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::HttpServer;
using test::names_in;
using test::Reply;
using test::TempDir;
using test::TestApp;
using test::write_file;

class Repair : public ::testing::Test {
public:
    // The server's port goes into the app's endpoint, and the settings must save, or the test
    // stops here.
    void SetUp() override {
        t.use_patch_server(server.port(), milliseconds{3000});
        Config config;
        config.clientPath = client.path().string();
        ASSERT_TRUE(save_config_file(t.handle(), config));
    }
    std::vector<Json> run(const std::vector<std::string>& files) {
        start_repair(t.handle(), test::options_for(t), files);
        return t.events.payloads("repair-progress");
    }
    // The request paths the server saw, in arrival order.
    std::vector<std::string> requested() const {
        std::vector<std::string> paths;
        for (const auto& r : server.requests()) paths.push_back(r.path);
        return paths;
    }

    TestApp t;
    TempDir client;
    HttpServer server;
};

// The first payload of each file, sent before any bytes arrive, so fileProgress is 0.
Json start(std::uint64_t i, std::uint64_t n, const std::string& file) {
    return Json{{"current", i}, {"done", false}, {"file", file}, {"fileProgress", 0}, {"total", n}};
}
Json progress(std::uint64_t i, std::uint64_t n, const std::string& file, std::uint32_t percent) {
    return Json{{"current", i}, {"done", false}, {"file", file}, {"fileProgress", percent}, {"total", n}};
}
// A per-file failure keeps done false, because the repair goes on to the next file.
Json failed(std::uint64_t i, std::uint64_t n, const std::string& file, const std::string& why) {
    return Json{{"current", i},
                {"done", false},
                {"error", "Failed to download " + file + ": " + why},
                {"file", file},
                {"total", n}};
}
// With n files the end reports current n of n; the empty list gives current 0 of 0.
Json end(std::uint64_t n) { return Json{{"current", n}, {"done", true}, {"file", ""}, {"total", n}}; }

// Each relative path is percent-encoded as one segment under /files/: a space becomes %20, "/"
// becomes %2F and "\" becomes %5C, and each byte of a non-ASCII character is encoded. The repeated
// "a b.tre" is fetched twice and overwrites the old content. On disk, the backslash becomes a
// folder separator. The first request is HTTP/1.0 with Host and Connection: close.
TEST_F(Repair, RequestsEachPathAsOneEncodedSegmentAndWritesItUnderTheClient) {
    server.route("/files/a%20b.tre", Reply::ok("AB"));
    server.route("/files/dir%2Fsub%5Cf%C3%A9.iff", Reply::ok("deep"));
    write_file(client / "a b.tre", "old content");
    auto payloads = run({"a b.tre", "dir/sub\\f\xC3\xA9.iff", "a b.tre"});
    EXPECT_EQ(requested(),
              (std::vector<std::string>{"/files/a%20b.tre", "/files/dir%2Fsub%5Cf%C3%A9.iff", "/files/a%20b.tre"}));
    std::vector<Json> want = {start(0, 3, "a b.tre"),
                              progress(0, 3, "a b.tre", 100),
                              start(1, 3, "dir/sub\\f\xC3\xA9.iff"),
                              progress(1, 3, "dir/sub\\f\xC3\xA9.iff", 100),
                              start(2, 3, "a b.tre"),
                              progress(2, 3, "a b.tre", 100),
                              end(3)};
    EXPECT_EQ(payloads, want);
    EXPECT_EQ(test::read_file(client / "a b.tre"), "AB");
    EXPECT_EQ(test::read_file(client / "dir/sub/f\xC3\xA9.iff"), "deep");
    EXPECT_EQ(server.requests()[0].raw, "GET /files/a%20b.tre HTTP/1.0\r\nHost: 127.0.0.1:" +
                                            std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
}

// Every file named ".<name>.<n>.launcher-temp" in the folders being written is removed, including
// those for files not in the list. The folder "untouched" keeps its own.
TEST_F(Repair, LeavesNoStaleTemporaryInTheFoldersItWritesInto) {
    // A killed launcher left temporaries of other files, and one of a file
    // being repaired, in the folders the repair writes into; another one
    // elsewhere is not the repair's business.
    server.route("/files/a.tre", Reply::ok("A"));
    server.route("/files/dir%2Fb.tre", Reply::ok("B"));
    write_file(client / ".a.tre.0.launcher-temp", "half");
    write_file(client / ".other.tre.4.launcher-temp", "half");
    write_file(client / "dir" / ".zz.iff.0.launcher-temp", "half");
    write_file(client / "untouched" / ".y.0.launcher-temp", "half");
    auto payloads = run({"a.tre", "dir/b.tre"});
    EXPECT_EQ(payloads.back(), end(2));
    EXPECT_EQ(names_in(client.path()), (std::set<std::string>{"a.tre", "dir", "untouched"}));
    EXPECT_EQ(names_in(client / "dir"), std::set<std::string>{"b.tre"});
    EXPECT_EQ(names_in(client / "untouched"), std::set<std::string>{".y.0.launcher-temp"});
}

// Each refused path still gets its start payload, then a "not a valid client file path" failure,
// and is never requested. Only "ok" reaches the server. Positions run from 0 to 6 of 7.
TEST_F(Repair, RefusedPathsAreReportedAndNeverRequested) {
    server.route("/files/ok", Reply::ok("k"));
    const std::vector<std::string> files = {"../escape",           "/etc/x", "C:\\x", "a//b", "ok", "a:b",
                                            std::string("n\0l", 3)};
    auto payloads = run(files);
    EXPECT_EQ(requested(), std::vector<std::string>{"/files/ok"});
    std::vector<Json> want;
    for (std::size_t i = 0; i < files.size(); ++i) {
        want.push_back(start(i, files.size(), files[i]));
        if (files[i] == "ok")
            want.push_back(progress(i, files.size(), "ok", 100));
        else
            want.push_back(failed(i, files.size(), files[i], "not a valid client file path"));
    }
    want.push_back(end(files.size()));
    EXPECT_EQ(payloads, want);
    // Nothing was created outside the client folder, and no folder "a" was created for "a//b".
    EXPECT_FALSE(fs::exists(client.path().parent_path() / "escape"));
    EXPECT_FALSE(fs::exists(client / "a"));
}

// A reply for "b", the error text it must produce, and the percents reported before the failure.
struct DownloadFault {
    const char* name;
    Reply reply;
    std::string error;
    std::vector<std::uint32_t> progress;  // reports before the failure
};

class RepairDownloadFaults : public Repair, public ::testing::WithParamInterface<DownloadFault> {};

// The middle file fails; its target keeps its old bytes and the others arrive.
TEST_P(RepairDownloadFaults, ReportTheFileLeaveItsTargetAndGoOn) {
    server.route("/files/a", Reply::ok("A"));
    server.route("/files/b", GetParam().reply);
    server.route("/files/c", Reply::ok("C"));
    write_file(client / "b", "old b");
    auto payloads = run({"a", "b", "c"});

    std::vector<Json> want = {start(0, 3, "a"), progress(0, 3, "a", 100), start(1, 3, "b")};
    for (auto percent : GetParam().progress) want.push_back(progress(1, 3, "b", percent));
    want.push_back(failed(1, 3, "b", GetParam().error));
    for (const Json& p : {start(2, 3, "c"), progress(2, 3, "c", 100), end(3)}) want.push_back(p);
    EXPECT_EQ(payloads, want);
    EXPECT_EQ(test::read_file(client / "b"), "old b");
    EXPECT_EQ(test::read_file(client / "a"), "A");
    EXPECT_EQ(test::read_file(client / "c"), "C");
    EXPECT_EQ(names_in(client.path()), (std::set<std::string>{"a", "b", "c"})) << "temporary file left behind";
}

// In the two body faults, the percent is the share received before the failure. Truncated 4 of 10
// bytes reports 40, and reset after 5 of 10 reports 50. A stalled reply sends a header and no
// body, and ends with the timeout error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairDownloadFaults,
    ::testing::Values(
        DownloadFault{"not_found", Reply::with_status(404, "missing"), "HTTP status 404", {}},
        DownloadFault{"closed_in_header",
                      Reply::raw("HTTP/1.0 200 OK\r\nContent-Le"),
                      "connection closed before the end of the response header",
                      {}},
        DownloadFault{"oversized_header",
                      Reply::raw(test::header_block_of_size(9000)),
                      "response header larger than 8193 bytes",
                      {}},
        DownloadFault{"truncated_body",
                      Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n1234"),
                      "response body ended after 4 of 10 bytes",
                      {40}},
        DownloadFault{
            "reset_mid_body",
            std::move(Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n12345").pause(milliseconds{50}).reset()),
            "Connection reset by peer (os error 104)",
            {50}},
        DownloadFault{"stalled",
                      std::move(Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n").stall()),
                      "Connection timed out (os error 110)",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag set before start is cleared when the repair starts, so "a" runs. Setting it again at
// the third event, the start of "b", lets "b" finish. The loop then ends before "c" with a cancel
// end at current 2, and "c" is never requested or written.
TEST_F(Repair, CancelLetsTheRunningDownloadFinish) {
    server.route("/files/a", Reply::ok("A"));
    server.route("/files/b", Reply::ok("B"));
    server.route("/files/c", Reply::ok("C"));
    t.cancel = true;                                    // given before the repair started: wiped out
    t.events.on_event(3, [this] { t.cancel = true; });  // start payload of "b"
    auto payloads = run({"a", "b", "c"});
    std::vector<Json> want = {start(0, 3, "a"), progress(0, 3, "a", 100), start(1, 3, "b"), progress(1, 3, "b", 100),
                              Json{{"cancelled", true}, {"current", 2}, {"done", true}, {"file", ""}, {"total", 3}}};
    EXPECT_EQ(payloads, want);
    EXPECT_EQ(requested(), (std::vector<std::string>{"/files/a", "/files/b"}));
    EXPECT_EQ(test::read_file(client / "b"), "B");
    EXPECT_FALSE(fs::exists(client / "c"));
}

// A cancel still waits for the file in hand, but the stall rule bounds that
// wait however long a receive may take.
TEST_F(Repair, CancelOnATricklingServerEndsWithinTheStallWindow) {
    // The server sends "t" every 20 ms without end. Against a 60 s overall timeout, only the stall
    // rule of 1000 bytes per 400 ms can stop "a". The 5 s on top of WINDOW in the check is slack
    // for scheduling.
    constexpr milliseconds WINDOW{400};
    server.fallback(Reply::trickle_forever("t", milliseconds(20)));
    t.endpoint.download_timeout = milliseconds(60000);
    t.endpoint.stall_bytes = 1000;
    t.endpoint.stall_window = WINDOW;
    write_file(client / "a", "old a");
    std::chrono::steady_clock::time_point cancelled_at;
    // The flag is set at the first event, the start of "a", while the download of "a" is running.
    t.events.on_event(1, [this, &cancelled_at] {
        cancelled_at = std::chrono::steady_clock::now();
        t.cancel = true;
    });
    auto payloads = run({"a", "b", "c"});
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, WINDOW + milliseconds(5000));
    ASSERT_GE(payloads.size(), 3u);
    EXPECT_EQ(payloads[payloads.size() - 2], failed(0, 3, "a", "transfer too slow: less than 1000 bytes in 400 ms"));
    EXPECT_EQ(payloads.back(), (Json{{"cancelled", true}, {"current", 1}, {"done", true}, {"file", ""}, {"total", 3}}));
    EXPECT_EQ(requested(), std::vector<std::string>{"/files/a"});
    EXPECT_EQ(test::read_file(client / "a"), "old a");
    EXPECT_EQ(names_in(client.path()), std::set<std::string>{"a"}) << "temporary file left behind";
}

// Where files were not repaired for want of room on the disk (it was full, or
// the free-space reserve refused them), the end says so; other reasons leave
// it unsaid. Each on a real small disk.
TEST_F(Repair, TheEndSaysWhenTheDiskHadNoRoom) {
    server.route("/files/a", Reply::ok(std::string(20000, 'a')));
    server.route("/files/b", Reply::ok(std::string(30000, 'b')));
    std::string not_made;
    for (const test::DiskFault& c : test::disk_faults()) {
        SCOPED_TRACE(c.name);
        test::SmallTmpfs disk(std::uint64_t{256} * 1024, 64);
        if (!disk.mounted()) {
            not_made += "no small disk: " + disk.error() + "; ";
            continue;
        }
        TestApp app;
        app.endpoint = t.endpoint;
        Config config;
        config.clientPath = (disk / "client").string();
        fs::create_directories(config.clientPath);
        ASSERT_TRUE(save_config_file(app.handle(), config));
        {
            // fault stays alive for the whole repair and is released when this block closes.
            auto fault = c.make(disk);
            start_repair(app.handle(), test::options_for(app), {"a", "b"});
        }
        const auto payloads = app.events.payloads("repair-progress");
        std::vector<std::string> failed;
        for (const Json& p : payloads) {
            if (!p.contains("error")) continue;
            failed.push_back(p["file"].get<std::string>());
            EXPECT_NE(p["error"].get<std::string>().find(c.reason), std::string::npos) << p["error"];
        }
        EXPECT_EQ(failed, (std::vector<std::string>{"a", "b"}));
        Json want = end(2);
        if (c.no_room) want["diskFull"] = true;
        EXPECT_EQ(payloads.back(), want);
    }
    // Every case needs its real failure: a machine that cannot make one fails the test.
    EXPECT_TRUE(not_made.empty()) << not_made;
}

// An empty list sends only the end at 0 of 0. A client folder that is gone gives a single failure
// with current and total 0, and no request is made. The cancel flag set beforehand stays set,
// because it is cleared only after the folder is found.
TEST_F(Repair, EmptyListAndMissingClientFolder) {
    EXPECT_EQ(run({}), std::vector<Json>{end(0)});

    TestApp gone;
    gone.endpoint = t.endpoint;
    Config config;
    config.clientPath = (client / "removed").string();
    ASSERT_TRUE(save_config_file(gone.handle(), config));
    gone.cancel = true;
    start_repair(gone.handle(), test::options_for(gone), {"a"});
    const Json failure{{"current", 0}, {"done", true}, {"error", "Client folder not set."}, {"file", ""}, {"total", 0}};
    EXPECT_EQ(gone.events.payloads("repair-progress"), std::vector<Json>{failure});
    EXPECT_TRUE(gone.cancel.load()) << "the flag is cleared only once the client folder was found";
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace halvorn

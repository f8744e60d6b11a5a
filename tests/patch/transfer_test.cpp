/*
 * Tests the transfer pieces: header parsing (content_length_of, parse_response_head,
 * ResponseParser with receive_response), progress percents, download_file against a loopback
 * HttpServer, the free-space reserve, stall detection and copy_file_with_progress. A download
 * writes into a temporary sibling named like ".a.tre.0.launcher-temp" and renames it over the
 * target only once the whole body has arrived. The tests check that on any failure the old target
 * is kept and no temporary file or new folder is left, and that folders are made only after a
 * header is accepted. TransferTest supplies a TestApp aimed at the server, the shipped reserve and
 * a TempDir. FreeSpaceTest puts a 4 MiB tmpfs with 1 MiB kept free under it, and CopyTest checks
 * copies and their MOVE_PROGRESS payloads.
 */
#include "patch/transfer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>

#include "patch/move.hpp"
#include "patch/progress.hpp"
#include "patch/repair.hpp"
#include "platform/disk_space.hpp"
#include "platform/temp_file.hpp"
#include "support/file_size_limit.hpp"
#include "support/held_lock.hpp"
#include "support/http_server.hpp"
#include "support/memory_stream.hpp"
#include "support/small_fs.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using std::chrono::milliseconds;
using test::FileSizeLimit;
using test::HttpServer;
using test::names_in;
using test::read_file;
using test::Reply;
using test::write_file;

// The error text, or "" for a success.
std::string error_of(const Result<>& result) { return result ? std::string() : result.error(); }

// Collects the "fileProgress" of each payload of one event, in emission order; at() throws if a
// payload lacks it.
std::vector<std::uint32_t> percents(const test::EventRecorder& events, std::string_view event) {
    std::vector<std::uint32_t> out;
    for (const Json& p : events.payloads(event)) out.push_back(p.at("fileProgress").get<std::uint32_t>());
    return out;
}

// A 200 response whose Content-Length matches the body exactly.
std::string response_with_length(std::string_view body) {
    return test::http_response(200, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

class TransferTest : public ::testing::Test {
protected:
    TransferTest() { app.use_patch_server(server.port(), milliseconds(2000)); }
    // The reserve is read when the context is built, so a test that changes `reserve` first, as
    // FreeSpaceTest does, downloads under that reserve.
    TransferContext context(std::string file = "dir/a.tre", std::uint64_t current = 2, std::uint64_t total = 5) {
        return TransferContext{app.handle(), std::move(file), current, total, nullptr, reserve};
    }
    Result<> download(const std::string& path, const fs::path& target,
                      std::optional<std::uint64_t> expected = std::nullopt) {
        // `expected` is passed on as the length the caller knows the file to have.
        return download_file(server.url(path), target, context(), emit_repair_download_progress, expected);
    }
    // `reply` routed at `path`, and the target it is downloaded into, holding
    // "old" in a folder of its own.
    fs::path route_with_old_target(const std::string& path, Reply reply) {
        server.route(path, std::move(reply));
        // Each route gets its own folder named after its path, e.g. "/case3" gives
        // dir/case3/a.tre.
        const fs::path target = dir / path.substr(1) / "a.tre";
        write_file(target, "old");
        return target;
    }

    test::TestApp app;
    FreeSpaceReserve reserve;  // the shipped one
    test::TempDir dir;
    HttpServer server;
};

TEST(TransferPieces, ContentLengthTable) {
    // The rows fix the rules. The header name is case-insensitive; spaces, tabs and one leading
    // '+' are accepted; bare LF line ends work; digits stop at a colon ("1:2" gives 1). The first
    // Content-Length decides even when it is invalid. UINT64_MAX is accepted, and one more
    // overflows to no length.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n", 1000},
        {"HTTP/1.0 200 OK\r\ncontent-length:+42\r\n\r\n", 42},
        {"HTTP/1.0 200 OK\r\nCONTENT-LENGTH: \t12  \r\n\r\n", 12},
        {"HTTP/1.0 200 OK\nContent-Length: 7\n\n", 7},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1:2\r\n\r\n", 1},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n", 5},
        {"HTTP/1.0 200 OK\r\nContent-Length: x\r\nContent-Length: 7\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n", UINT64_MAX},
        {"HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4x2\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: +\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length: ++1\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nContent-Length:\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\n\r\n", std::nullopt},
        {"HTTP/1.0 200 OK\r\n\r\n", std::nullopt},
    };
    for (const auto& [header, length] : cases) EXPECT_EQ(content_length_of(header), length) << header;
}

// What a download's parser hands on, in order.
struct RecordingBody final : BodySink {
    Result<> begin(const ResponseHead& head) override {
        length = head.content_length;
        log += "begin;";
        return {};
    }
    Result<> write(std::string_view bytes) override {
        log += "write " + std::string(bytes) + ";";
        return {};
    }
    Result<> finish() override {
        log += "finish;";
        return {};
    }
    std::optional<std::uint64_t> length;
    std::string log;
};

TEST(TransferPieces, HeaderBlockReadingAndChecks) {
    {
        // Read byte by byte: no body byte is taken for the header, and the
        // body follows in reads of its own.
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
        test::MemoryStream stream(head + "BODY");
        RecordingBody body;
        ResponseParser parser(body);
        ASSERT_TRUE(receive_response(stream, parser));
        EXPECT_EQ(body.log, "begin;write BODY;finish;");
        EXPECT_EQ(body.length, 4u);
        EXPECT_EQ(stream.reads(), head.size() + 2);  // one a header byte, the body, the end
    }
    {
        // An endless header is refused after MAX_HEADER_BYTES, before anything begins.
        test::MemoryStream endless(std::string(20000, 'h'));
        RecordingBody body;
        ResponseParser parser(body);
        EXPECT_EQ(error_of(receive_response(endless, parser)), "response header larger than 8193 bytes");
        // Exactly MAX_HEADER_BYTES are taken before the refusal; the 8,194-byte row below is
        // MAX_HEADER_BYTES + 1, so the limit is the 8193 of the message.
        EXPECT_EQ(endless.consumed(), MAX_HEADER_BYTES);
        EXPECT_EQ(body.log, "");
    }
    struct Body {
        std::string response;
        std::optional<std::uint64_t> expected;  // the length the caller knows the file to have
        std::string error;                      // "" when its body matches its lengths
        const char* log;                        // what the body sink was handed
    };
    // A body longer than its Content-Length is refused before any write ("begin;" only). A shorter
    // one writes what came and then fails without finish. With no length anywhere, the close ends
    // the body and the result succeeds.
    const Body bodies[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcd", std::nullopt,
         "response body longer than its Content-Length of 3 bytes", "begin;"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcd", std::nullopt, "response body ended after 4 of 5 bytes",
         "begin;write abcd;"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", std::nullopt, "", "begin;write abcd;finish;"},
        {"HTTP/1.0 200 OK\r\n\r\nabcd", std::nullopt, "", "begin;write abcd;finish;"},
        {"HTTP/1.0 200 OK\r\nA: b", std::nullopt, "connection closed before the end of the response header", ""},
        // A known length holds whether or not the server sent one.
        {"HTTP/1.0 200 OK\r\n\r\nabcd", 4, "", "begin;write abcd;finish;"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 4, "", "begin;write abcd;finish;"},
        {"HTTP/1.0 200 OK\r\n\r\n", 0, "", "begin;finish;"},
        {"HTTP/1.0 200 OK\r\n\r\nabcd", 30000, "response body ended after 4 of the expected 30000 bytes",
         "begin;write abcd;"},
        {"HTTP/1.0 200 OK\r\n\r\n", 30000, "response body ended after 0 of the expected 30000 bytes", "begin;"},
        {"HTTP/1.0 200 OK\r\n\r\nabcd", 3, "response body longer than the expected 3 bytes: 4 received", "begin;"},
        {"HTTP/1.0 200 OK\r\n\r\nx", 0, "response body longer than the expected 0 bytes: 1 received", "begin;"},
        // An announced length that is not the known one is refused before the body begins.
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 30000,
         "Content-Length of 4 bytes differs from the expected 30000 bytes", ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nabcd", 4,
         "Content-Length of 5 bytes differs from the expected 4 bytes", ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", 5,
         "Content-Length of 4 bytes differs from the expected 5 bytes", ""},
    };
    for (const Body& c : bodies) {
        SCOPED_TRACE(c.response + " expected " + (c.expected ? std::to_string(*c.expected) : "none"));
        test::MemoryStream stream(c.response);
        RecordingBody body;
        ResponseParser parser(body, c.expected);
        EXPECT_EQ(error_of(receive_response(stream, parser)), c.error);
        EXPECT_EQ(body.log, c.log);
    }

    // parse_response_head alone, on complete header blocks: a block of exactly MAX_HEADER_BYTES
    // passes, the identity encoding passes, and 204, 206 and redirects fail by their status.
    const std::pair<std::string, std::string> cases[] = {
        // header, error ("" when it delivers)
        {"HTTP/1.0 200 OK\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Identity\r\n\r\n", ""},
        // Success statuses that do not bring the whole file asked for.
        {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/300000\r\n\r\n", "HTTP status 206"},
        {"HTTP/1.0 204 No Content\r\n\r\n", "HTTP status 204"},
        {test::header_block_of_size(MAX_HEADER_BYTES), ""},
        {test::header_block_of_size(MAX_HEADER_BYTES + 1).substr(0, MAX_HEADER_BYTES),
         "response header larger than 8193 bytes"},
        {"HTTP/1.0 200 OK\r\nA: b\r\n", "connection closed before the end of the response header"},
        {"", "connection closed before the end of the response header"},
        {"HTTP/1.0 404 Not Found\r\n\r\n", "HTTP status 404"},
        {"HTTP/1.0 302 Found\r\n\r\n", "HTTP status 302"},
        {"<html>\r\n\r\n", "invalid HTTP status line"},
        {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n", "unsupported Transfer-Encoding: chunked"},
    };
    for (const auto& [block, error] : cases) {
        const auto checked = parse_response_head(block);
        if (error.empty())
            EXPECT_TRUE(checked) << block.substr(0, 60) << checked.error();
        else
            EXPECT_EQ(checked ? std::string() : checked.error(), error) << block.substr(0, 60);
    }
}

TEST(TransferPieces, Percents) {
    // Percents round down: 999 of 1000 is 99, not 100.
    EXPECT_EQ(download_percent(600, 1000), 60u);
    EXPECT_EQ(download_percent(999, 1000), 99u);
    // With a total of 0 a download reports 0 but a copy reports 100; 65536 of 100000 is 65.536, so
    // 65.
    EXPECT_EQ(download_percent(5, 0), 0u);
    EXPECT_EQ(copy_percent(65536, 100000), 65u);
    EXPECT_EQ(copy_percent(0, 0), 100u);
}

TEST_F(TransferTest, DownloadCreatesFoldersAndReplacesTarget) {
    std::string body(200000, '\0');
    // Byte i is i * 7 truncated to a char, so NULs and every byte value appear in the body.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    server.route("/files/big", Reply::raw(response_with_length(body)));
    const fs::path target = dir / "new/sub/big.tre";
    ASSERT_TRUE(download("/files/big", target));
    EXPECT_EQ(read_file(target), body);
    // Only the target remains in the new folder: the temporary was renamed over it.
    EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"big.tre"});
    const auto seen = percents(app.events, REPAIR_PROGRESS);
    // 200000 bytes in chunks of at most 65,536 is at least 4 receives and so at least 4 payloads.
    ASSERT_GE(seen.size(), 4u);  // chunks of at most 65,536 bytes
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100u);
    EXPECT_EQ(server.requests().at(0).raw, "GET /files/big HTTP/1.0\r\nHost: 127.0.0.1:" +
                                               std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
}

TEST_F(TransferTest, ARelativeTargetInMissingFoldersArrives) {
    // Its free space is asked of the working folder, the nearest that exists.
    server.route("/files/r", Reply::raw(response_with_length("rel")));
    const fs::path before = fs::current_path();
    // The process working folder changes; it is restored before any ASSERT so a failure does not
    // leave it changed for later tests.
    fs::current_path(dir.path());
    const auto result = download("/files/r", "missing/sub/r.tre");
    fs::current_path(before);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_file(dir / "missing/sub/r.tre"), "rel");
}

TEST_F(TransferTest, DownloadReportsPerReceive) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
    struct Case {
        Reply reply;
        std::vector<std::uint32_t> expected;
    };
    // One receive of the whole body gives a single 100. A pause splits it into 60 then 100. A body
    // with an unreadable length has no total, so each receive reports 0. A header at the limit
    // followed by "xyz" arrives in one receive.
    const Case cases[] = {
        {Reply::raw(head + std::string(1000, 'a')), {100}},
        {Reply::raw(head + std::string(600, 'a')).pause(milliseconds(200)).send(std::string(400, 'b')), {60, 100}},
        {Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 4x2\r\n\r\n").send("abc").pause(milliseconds(200)).send("d"),
         {0, 0}},
        {Reply::raw(test::header_block_of_size(MAX_HEADER_BYTES) + "xyz"), {0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        test::TestApp local;
        local.endpoint = app.endpoint;
        local.endpoint.download_timeout = milliseconds(5000);  // the pauses must not count as stalls
        server.route("/f" + std::to_string(n), c.reply);
        const fs::path target = dir / ("f" + std::to_string(n));
        // A context without the optional arguments, so these downloads run with its defaults.
        const auto result = download_file(server.url("/f" + std::to_string(n)), target,
                                          TransferContext{local.handle(), "f", 0, 1}, emit_repair_download_progress);
        ASSERT_TRUE(result) << n << error_of(result);
        EXPECT_EQ(percents(local.events, REPAIR_PROGRESS), c.expected) << n;
        ++n;
    }
}

TEST_F(TransferTest, NonDeliveryLeavesEverythingAsItWas) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n";
    struct Case {
        const char* name;
        Reply reply;
        std::string error;
        bool before_body;  // refused from the header alone: no folder may be created
        // The length the caller knows the file to have: a body of another
        // length fails, whether or not the server sent one.
        std::optional<std::uint64_t> expected = std::nullopt;
    };
    // For the last five rows the server sends no length or 10 bytes while the caller knows 30000
    // or 10, so the known length decides the outcome.
    const Case cases[] = {
        {"error status", Reply::with_status(404, "nope"), "HTTP status 404", true},
        {"part of the file",
         Reply::raw("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-3/300000\r\nContent-Length: 4\r\n\r\nabcd"),
         "HTTP status 206", true},
        {"no content", Reply::raw("HTTP/1.0 204 No Content\r\n\r\n"), "HTTP status 204", true},
        {"header of 8,194 bytes", Reply::raw(test::header_block_of_size(MAX_HEADER_BYTES + 1) + "body"),
         "response header larger than 8193 bytes", true},
        {"no header at all", Reply::nothing(), "connection closed before the end of the response header", true},
        {"closed inside the header", Reply::raw("HTTP/1.0 200 OK\r\nContent-"),
         "connection closed before the end of the response header", true},
        {"chunked", Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
         "unsupported Transfer-Encoding: chunked", true},
        {"stall in the header", Reply::raw("HTTP/1.0 200").stall(), "Connection timed out (os error 110)", true},
        {"shorter body", Reply::raw(head + "12345"), "response body ended after 5 of 10 bytes", false},
        {"longer body", Reply::raw(head + std::string(20, 'x')),
         "response body longer than its Content-Length of 10 bytes", false},
        {"reset in the body", Reply::raw(head + "123").pause(milliseconds(30)).reset(),
         "Connection reset by peer (os error 104)", false},
        {"stall in the body", Reply::raw(head + "123").stall(), "Connection timed out (os error 110)", false},
        // HTTP/1.0 lets a body without a length end at the close.
        {"known length, cut by the close", Reply::until_close(std::string(100, 'c')),
         "response body ended after 100 of the expected 30000 bytes", false, 30000},
        {"known length, nothing before the close", Reply::until_close(""),
         "response body ended after 0 of the expected 30000 bytes", false, 30000},
        {"known length, longer, ended by the close", Reply::until_close(std::string(12, 'x')),
         "response body longer than the expected 10 bytes: 12 received", false, 10},
        {"known length, another announced", Reply::ok("12345"),
         "Content-Length of 5 bytes differs from the expected 10 bytes", true, 10},
        {"known length announced, then cut", Reply::raw(head + "1234"), "response body ended after 4 of 10 bytes",
         false, 10},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/case" + std::to_string(n++);
        // Each case starts with "old" in a folder of its own, which must survive the failure
        // unchanged.
        const fs::path target = route_with_old_target(path, c.reply);
        const fs::path folder = target.parent_path();
        const auto result = download(path, target, c.expected);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(read_file(folder / "a.tre"), "old");
        EXPECT_EQ(names_in(folder), std::set<std::string>{"a.tre"});

        // For a header refusal, a second download into nested folders that do not exist must not
        // create any of them.
        if (c.before_body) {
            const fs::path missing = folder / "missing/deeper/b.tre";
            ASSERT_FALSE(download(path, missing, c.expected));
            EXPECT_FALSE(fs::exists(folder / "missing"));
        }
    }
}

// A file whose size the caller knows arrives whole however its body ends;
// without a known length the body that the close ends is the file.
TEST_F(TransferTest, AKnownLengthDeliversTheWholeFileHoweverItsBodyEnds) {
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::uint64_t> expected;
        std::string file;  // what the target then holds
    };
    const std::string whole(30000, 'w');
    const std::string cut(100, 'c');
    // With a known length the close may end the body, even an empty one; without one, 100 bytes
    // cut by the close become the file.
    const Case cases[] = {
        {"ended by the close", Reply::until_close(whole), 30000, whole},
        {"announced", Reply::ok(whole), 30000, whole},
        {"empty, ended by the close", Reply::until_close(""), 0, ""},
        {"no known length, cut by the close", Reply::until_close(cut), std::nullopt, cut},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/whole" + std::to_string(n++);
        const fs::path target = route_with_old_target(path, c.reply);
        const auto result = download(path, target, c.expected);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(read_file(target), c.file);
        EXPECT_EQ(names_in(target.parent_path()), std::set<std::string>{"a.tre"});
    }
}

TEST_F(TransferTest, RefusedConnectionCreatesNothing) {
    test::ClosedPort closed;
    const auto result = download_file("http://127.0.0.1:" + std::to_string(closed.port()) + "/files/a",
                                      dir / "sub/a.tre", context(), emit_repair_download_progress);
    EXPECT_EQ(error_of(result), "Connection refused (os error 111)");
    EXPECT_FALSE(fs::exists(dir / "sub"));
    // No folder, and not a single event: nothing is reported before a connection is made.
    EXPECT_TRUE(app.events.events().empty());
}

TEST_F(TransferTest, TargetStaysUntilWholeBodyArrived) {
    server.route("/files/a",
                 Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nnew").pause(milliseconds(50)).send("new"));
    const fs::path target = dir / "a.tre";
    write_file(target, "old");
    std::string seen_mid_way;
    std::set<std::string> names_mid_way;
    // Runs at the first progress event, after the first "new" has been written to the temporary
    // file.
    app.events.on_event(1, [&] {
        seen_mid_way = read_file(target);
        names_mid_way = names_in(dir.path());
    });
    ASSERT_TRUE(download("/files/a", target));
    EXPECT_EQ(seen_mid_way, "old");
    // Mid-way the temporary sibling with index 0 exists next to the untouched target.
    EXPECT_EQ(names_mid_way, (std::set<std::string>{".a.tre.0.launcher-temp", "a.tre"}));
    EXPECT_EQ(read_file(target), "newnew");
    // After the rename only the target is left.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"a.tre"});
}

TEST_F(TransferTest, TemporaryNameNeverClobbersAFile) {
    server.route("/files/x", Reply::raw(response_with_length("fresh")));
    // A client file that happens to carry the temporary name stays as it is.
    write_file(dir / "a.download", "a real file");
    ASSERT_TRUE(download("/files/x", dir / "a.tre"));
    EXPECT_EQ(read_file(dir / "a.tre"), "fresh");
    EXPECT_EQ(read_file(dir / "a.download"), "a real file");
    // A target whose own name is the temporary name.
    ASSERT_TRUE(download("/files/x", dir / "b.download"));
    EXPECT_EQ(read_file(dir / "b.download"), "fresh");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.download", "a.tre", "b.download"}));
}

TEST_F(TransferTest, TwoLiveTransfersNeverShareATemporaryFile) {
    // Two transfers of one target at once: the second must pick another name.
    server.route("/files/slow",
                 Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nslow").pause(milliseconds(150)).send("SLOW"));
    server.route("/files/fast", Reply::raw(response_with_length("fastFAST")));
    std::optional<Result<>> fast;
    std::set<std::string> names_mid_way;
    // The second download runs inside the slow one's first progress event, while the slow one's
    // temporary exists, so it must choose index 1.
    app.events.on_event(1, [&] {
        // Runs inside the slow download, while its temporary file exists.
        test::TestApp other;
        other.endpoint = app.endpoint;
        other.events.on_event(1, [&] { names_mid_way = names_in(dir.path()); });
        fast = download_file(server.url("/files/fast"), dir / "a.tre", TransferContext{other.handle(), "a.tre", 0, 1},
                             emit_repair_download_progress);
    });
    ASSERT_TRUE(download("/files/slow", dir / "a.tre"));
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(*fast);
    EXPECT_EQ(names_mid_way, (std::set<std::string>{".a.tre.0.launcher-temp", ".a.tre.1.launcher-temp"}));
    // The fast download completes inside the callback; the slow one renames last and its content
    // stays.
    EXPECT_EQ(read_file(dir / "a.tre"), "slowSLOW");  // the last to finish wins
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.tre"}));
}

TEST_F(TransferTest, StaleTemporariesAreRemovedAndLiveOnesKept) {
    // A killed launcher left a temporary under every name, and another
    // launcher is writing under one of them right now (it holds the lock).
    server.route("/files/a", Reply::raw(response_with_length("fresh")));
    // Every one of the TEMP_NAMES_PER_TARGET names is already taken by a stale empty file.
    for (int n = 0; n < platform::TEMP_NAMES_PER_TARGET; ++n) write_file(platform::temp_path_for(dir / "a.tre", n), "");
    const fs::path live = platform::temp_path_for(dir / "a.tre", 3);
    // The temporary at index 3 is locked as a live transfer would hold it, so it must survive.
    test::HeldLock held(live);
    write_file(dir / "a.download", "a client file");
    // A second round shows that the first left a state in which downloading still succeeds and the
    // live temporary remains.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(download("/files/a", dir / "a.tre")) << round;
        EXPECT_EQ(read_file(dir / "a.tre"), "fresh");
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{".a.tre.3.launcher-temp", "a.download", "a.tre"}));
    }
}

TEST_F(TransferTest, FailedWriteOrRenameRemovesTemporaryFile) {
    server.route("/files/big", Reply::raw(response_with_length(std::string(100000, 'b'))));
    write_file(dir / "a.tre", "old");
    {
        // Inside this scope writes past 4096 bytes fail with the "File too large" error, and the
        // old target stays.
        FileSizeLimit limit(4096);
        const auto result = download("/files/big", dir / "a.tre");
        EXPECT_EQ(error_of(result), "File too large (os error 27)");
    }
    EXPECT_EQ(read_file(dir / "a.tre"), "old");
    // A folder where the file belongs: the rename fails, the folder stays.
    fs::create_directories(dir / "folder.tre/inside");
    // The target is a non-empty folder, so the final rename fails; the temporary is removed and
    // the folder kept.
    EXPECT_FALSE(download("/files/big", dir / "folder.tre"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.tre/inside"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.tre", "folder.tre"}));
}

TEST_F(TransferTest, ANameNearTheLimitDownloadsThroughAShortenedTemporary) {
    // 250 bytes is a valid name, though not with the temporary's suffix after it.
    server.route("/files/long", Reply::raw(response_with_length("body")));
    // A 250-byte name plus the ".0.launcher-temp" suffix would pass the common 255-byte name
    // limit.
    const std::string name(250, 'n');
    const fs::path target = dir / name;
    ASSERT_TRUE(download("/files/long", target));
    EXPECT_EQ(read_file(target), "body");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{name});
}

TEST(TransferPieces, ShippedStallTextAndReserve) {
    const Endpoint shipped;
    // The shipped endpoint's stall rule is 64 KiB per 60 s window, and the text follows the
    // configured numbers.
    EXPECT_EQ(stall_error_text(shipped), "transfer too slow: less than 64 KiB in 60 s");
    const FreeSpaceReserve shipped_reserve;
    Endpoint small;
    small.stall_bytes = 1000;
    small.stall_window = milliseconds(250);
    EXPECT_EQ(stall_error_text(small), "transfer too slow: less than 1000 bytes in 250 ms");

    constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;
    // The reserve is 1 % of the file system size, rounded down and capped at 256 MiB, so 99 bytes
    // keeps nothing.
    const std::pair<std::uint64_t, std::uint64_t> reserves[] = {
        // file system size, reserve
        {0, 0},
        {99, 0},
        {10 * GiB, 10 * GiB / 100},
        {25 * GiB, 256ull * 1024 * 1024},  // 1 % would be more than 256 MiB
        {UINT64_MAX, 256ull * 1024 * 1024},
    };
    for (const auto& [size, reserve] : reserves) EXPECT_EQ(free_space_reserve(shipped_reserve, size), reserve) << size;

    // Real numbers keep the reserve; where the file system cannot say how
    // much is free, the write is left to fail by itself.
    const FreeSpaceReserve kept{.max_bytes = 1000, .percent = 100};
    struct Room {
        const char* name;
        Result<platform::DiskSpace> space;
        std::uint64_t needed;
        std::string error;
    };
    const Room rooms[] = {
        {"fits above the reserve", platform::DiskSpace{5000, 10000}, 4000, ""},
        {"eats into the reserve", platform::DiskSpace{5000, 10000}, 4001,
         "Not enough free space for a.tre: 4001 bytes needed, 5000 bytes free (1000 bytes kept in reserve)"},
        {"free space cannot be read", platform::disk_space("/no/such/folder"), UINT64_MAX, ""},
        {"file system reports no blocks at all", platform::disk_space("/proc"), UINT64_MAX, ""},
    };
    // The premises of the last two rows: one path gives no reading at all, and /proc reports a
    // total of 0.
    ASSERT_FALSE(rooms[2].space);
    ASSERT_TRUE(rooms[3].space);
    ASSERT_EQ(rooms[3].space->total, 0u);
    for (const Room& room : rooms)
        EXPECT_EQ(error_of(check_room(kept, room.space, room.needed, std::nullopt, "a.tre")), room.error) << room.name;
}

// A transfer failed for want of space where the disk was full or the reserve
// refused the file, and for no other reason.
TEST(TransferPieces, WantOfSpace) {
    const FreeSpaceReserve kept{.max_bytes = 1000, .percent = 100};
    const std::pair<std::string, bool> errors[] = {
        {error_of(check_room(kept, platform::DiskSpace{5000, 10000}, 4001, std::nullopt, "a.tre")), true},
        {error_of(check_room(kept, platform::DiskSpace{5000, 10000}, 5000, 4000, "a.tre")), true},
        {"No space left on device (os error 28)", true},
        {"Could not create the file: No space left on device (os error 28)", true},
        {"File too large (os error 27)", false},
        {"Disk quota exceeded (os error 122)", false},
        {"response body ended after 4 of 10 bytes", false},
        {"", false},
    };
    for (const auto& [error, want] : errors) EXPECT_EQ(for_want_of_space(error), want) << error;
}

// A download that receives too little for too long fails, whatever the
// per-receive time-out allows; the target and its folder stay as they were.
TEST_F(TransferTest, StalledDownloadsFail) {
    // A window long enough that a loaded machine's scheduling never makes the
    // steady row look like a stall (it gets several times the floor's bytes).
    constexpr milliseconds WINDOW{1000};
    // A 1000 ms window is written as "1 s".
    const std::string slow_text = "transfer too slow: less than 1000 bytes in 1 s";
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n";
    struct Case {
        const char* name;
        Reply reply;
        std::string error;  // "" when it arrives
    };
    // 20 sends of 1200 bytes 150 ms apart, 24000 bytes in all: about 8000 per second, well above
    // the 1000-byte floor.
    Reply steady = Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 24000\r\n\r\n");
    for (int i = 0; i < 20; ++i) steady.send(std::string(1200, 's')).pause(milliseconds(150));
    // Each trickle sends one byte per 20 ms, about 50 bytes per second. The row that starts with
    // 5000 bytes shows that the rule keeps applying after a good start.
    const Case cases[] = {
        {"header trickled", std::move(Reply::raw("HTTP/1.0 200 OK\r\n").repeat("X", milliseconds(20))), slow_text},
        {"body trickled, length declared", std::move(Reply::raw(head).repeat("b", milliseconds(20))), slow_text},
        {"body trickled, no length", Reply::trickle_forever("b", milliseconds(20)), slow_text},
        {"enough at first, then a trickle",
         std::move(Reply::raw(head + std::string(5000, 'a')).repeat("b", milliseconds(20))), slow_text},
        {"slow but never below the rule", steady, ""},
        // The per-receive time-out still holds on its own.
        {"silent for longer than a receive may wait", std::move(Reply::raw(head).pause(milliseconds(3000)).send("x")),
         "Connection timed out (os error 110)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp local;
        local.endpoint = app.endpoint;
        // Only the silent row gets a short receive time-out, so its 3000 ms pause ends it; the
        // others get 20 s so only the stall rule can end them.
        local.endpoint.download_timeout = c.error.starts_with("Connection") ? milliseconds(500) : milliseconds(20000);
        local.endpoint.stall_bytes = 1000;
        local.endpoint.stall_window = WINDOW;
        const std::string path = "/stall" + std::to_string(n++);
        server.route(path, c.reply);
        const fs::path folder = dir / path.substr(1);
        write_file(folder / "a.tre", "old");

        const auto started = std::chrono::steady_clock::now();
        const auto result =
            download_file(server.url(path), folder / "a.tre", TransferContext{local.handle(), "a.tre", 0, 1},
                          emit_repair_download_progress);
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(read_file(folder / "a.tre"), std::string(24000, 's'));
            continue;
        }
        EXPECT_EQ(error_of(result), c.error);
        // Each stalled download must end within two windows plus slack.
        EXPECT_LT(took, WINDOW * 2 + milliseconds(5000));
        EXPECT_EQ(read_file(folder / "a.tre"), "old");
        EXPECT_EQ(names_in(folder), std::set<std::string>{"a.tre"});
    }
}

// The free-space rule on a real small file system: 4 MiB, 1 MiB kept free.
class FreeSpaceTest : public TransferTest {
protected:
    static constexpr std::uint64_t MiB = std::uint64_t{1024} * 1024;
    FreeSpaceTest() : disk(4 * MiB) {
        // A cap of 1 MiB with percent 100 keeps exactly 1 MiB on the 4 MiB disk.
        reserve = {.max_bytes = MiB, .percent = 100};
        app.endpoint.download_timeout = milliseconds(5000);
    }
    std::uint64_t available() const { return platform::disk_space(disk.path())->available; }
    test::SmallTmpfs disk;
};

TEST_F(FreeSpaceTest, ADownloadNeverEatsIntoTheReserve) {
    ASSERT_TRUE(disk.mounted()) << "no small tmpfs could be mounted here (" << disk.error() << ")";
    const std::uint64_t empty = available();
    // The empty tmpfs reports all of its 4 MiB as available.
    ASSERT_EQ(empty, 4 * MiB);
    const std::string head_8m = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(8 * MiB) + "\r\n\r\n";
    struct Case {
        const char* name;
        Reply reply;
        std::string error;  // the part after "Not enough free space for a.tre: "; "" when it arrives
        std::uint64_t arrived = 0;
    };
    // 3 MiB + 1 needs more than the 3 MiB left above the reserve and is refused from the header,
    // while exactly 3 MiB fits. A body with no length is stopped by the reserve while it arrives.
    const Case cases[] = {
        {"declared length above the free space", std::move(Reply::raw(head_8m).repeat(std::string(65536, 'd'))),
         std::to_string(8 * MiB) + " bytes needed, " + std::to_string(4 * MiB) +
             " bytes free (1048576 bytes kept in reserve)"},
        {"declared length that eats into the reserve", std::move(Reply::declaring(3 * MiB + 1).stall()),
         std::to_string(3 * MiB + 1) + " bytes needed, " + std::to_string(4 * MiB) +
             " bytes free (1048576 bytes kept in reserve)"},
        {"huge declared length", std::move(Reply::declaring(UINT64_MAX).stall()),
         "18446744073709551615 bytes needed, " + std::to_string(4 * MiB) +
             " bytes free (1048576 bytes kept in reserve)"},
        {"endless body without a length", Reply::endless_body(), "bytes received without a length"},
        {"declared length that fits", Reply::raw(response_with_length(std::string(3 * MiB, 'f'))), "", 3 * MiB},
        {"body without a length that fits", Reply::raw(test::http_response(200, "", std::string(2 * MiB, 'g'))), "",
         2 * MiB},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/space" + std::to_string(n++);
        server.route(path, c.reply);
        const fs::path target = disk / "client/sub/a.tre";
        const auto result =
            download_file(server.url(path), target, context("a.tre", 0, 1), emit_repair_download_progress);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(fs::file_size(target), c.arrived);
            // Cleared after a success so each case starts on an empty disk.
            fs::remove_all(disk / "client");
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("Not enough free space for a.tre: ")) << result.error();
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        // Refused from the header: no folder was made. Stopped in the body:
        // the temporary file is gone again.
        if (fs::exists(disk / "client")) {
            EXPECT_EQ(names_in(disk / "client/sub"), std::set<std::string>{});
        }
        // Rows refused from the declared length must not have created the client folder at all.
        if (c.error.find("needed") != std::string::npos) {
            EXPECT_FALSE(fs::exists(disk / "client"));
        }
        fs::remove_all(disk / "client");
        // Nothing is left on the disk after any refusal.
        EXPECT_EQ(available(), empty);
    }
}

// The lowest free space seen after each chunk of the watched download.
std::uint64_t lowest_free = UINT64_MAX;
fs::path watched_disk;
void watch_free_space(const TransferContext&, std::uint32_t) {
    lowest_free = std::min(lowest_free, platform::disk_space(watched_disk)->available);
}

TEST_F(FreeSpaceTest, AnEndlessBodyStopsBeforeTheReserve) {
    ASSERT_TRUE(disk.mounted()) << "no small tmpfs could be mounted here (" << disk.error() << ")";
    server.route("/endless", Reply::endless_body());
    write_file(disk / "a.tre", "old");
    watched_disk = disk.path();
    lowest_free = UINT64_MAX;
    const auto result = download_file(server.url("/endless"), disk / "a.tre", context("a.tre"), &watch_free_space);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Not enough free space for a.tre: ")) << result.error();
    EXPECT_GE(lowest_free, MiB);
    // The lowest free figure lies between the reserve and the reserve plus two chunks, so the
    // download wrote until it was close to the reserve.
    EXPECT_LT(lowest_free, MiB + 2 * CHUNK_SIZE);  // it did write up to the reserve
    EXPECT_EQ(read_file(disk / "a.tre"), "old");
    EXPECT_EQ(names_in(disk.path()), std::set<std::string>{"a.tre"});
}

TEST_F(FreeSpaceTest, ACopyNeverEatsIntoTheReserve) {
    ASSERT_TRUE(disk.mounted()) << "no small tmpfs could be mounted here (" << disk.error() << ")";
    const std::uint64_t empty = available();
    write_file(dir / "big.bin", std::string(3 * MiB + 1, 'b'));
    write_file(dir / "fits.bin", std::string(2 * MiB, 'f'));
    write_file(disk / "a.bin", "previous");
    const auto copy = [&](const fs::path& source) {
        return copy_file_with_progress(source, disk / "a.bin", context("a.bin", 0, 1), emit_move_progress);
    };
    const std::uint64_t free_before = available();
    // 3 MiB + 1 does not fit above the reserve; the reported free figure is the one measured just
    // before.
    EXPECT_EQ(error_of(copy(dir / "big.bin")), "Not enough free space for a.bin: " + std::to_string(3 * MiB + 1) +
                                                   " bytes needed, " + std::to_string(free_before) +
                                                   " bytes free (1048576 bytes kept in reserve)");
    EXPECT_EQ(read_file(disk / "a.bin"), "previous");
    EXPECT_EQ(names_in(disk.path()), std::set<std::string>{"a.bin"});
    // The refused copy left no temporary and used no space.
    EXPECT_EQ(available(), free_before);
    ASSERT_TRUE(copy(dir / "fits.bin"));
    EXPECT_EQ(fs::file_size(disk / "a.bin"), 2 * MiB);
    fs::remove(disk / "a.bin");
    EXPECT_EQ(available(), empty);
}

class CopyTest : public ::testing::Test {
protected:
    TransferContext context() { return TransferContext{app.handle(), "a.bin", 3, 7}; }
    Result<> copy(const fs::path& from, const fs::path& to) {
        return copy_file_with_progress(from, to, context(), emit_move_progress);
    }
    test::TestApp app;
    test::TempDir dir;
};

TEST_F(CopyTest, ProgressFigures) {
    // One payload per 65,536-byte chunk and a final 100 when done. For example, 200000 bytes gives
    // 32 (65536 × 100 / 200000), 65, 98, 100 for the short last chunk, and 100 done; an empty file
    // gives only the final 100.
    const std::pair<std::size_t, std::vector<std::uint32_t>> cases[] = {
        {100000, {65, 100, 100}},
        {65536, {100, 100}},
        {0, {100}},
        {200000, {32, 65, 98, 100, 100}},
    };
    for (const auto& [size, expected] : cases) {
        test::TestApp local;
        std::string bytes(size, 'q');
        // A distinct last byte so a copy that drops the tail shows.
        if (size) bytes[size - 1] = 'z';
        const fs::path source = dir / ("src" + std::to_string(size));
        const fs::path destination = dir / ("dst" + std::to_string(size));
        write_file(source, bytes);
        write_file(destination, "previous content");
        ASSERT_TRUE(copy_file_with_progress(source, destination, TransferContext{local.handle(), "a.bin", 3, 7},
                                            emit_move_progress));
        EXPECT_EQ(read_file(destination), bytes);
        EXPECT_EQ(read_file(source), bytes);
        EXPECT_EQ(percents(local.events, MOVE_PROGRESS), expected) << size;
    }
    // Four sources and four destinations, so no temporary file remains.
    EXPECT_EQ(names_in(dir.path()).size(), 8u);  // no temporary file left
}

TEST_F(CopyTest, AFileOfManyCopySpansStillGetsOnePayloadPerChunk) {
    // 20 MiB and a bit: the kernel moves it in a few large spans, the page
    // still sees what a chunk-by-chunk copy reports.
    const std::size_t size = 20 * 1024 * 1024 + 1000;
    std::vector<std::uint32_t> expected;
    // The rounded-down percent after each full chunk, as in ProgressFigures.
    for (std::uint64_t at = CHUNK_SIZE; at < size; at += CHUNK_SIZE)
        expected.push_back(static_cast<std::uint32_t>(at * 100 / size));
    expected.push_back(100);  // the short last chunk
    expected.push_back(100);  // done
    std::string bytes(size, 'q');
    // A byte every 4093 is marked, so a span copied to the wrong offset shows in the comparison.
    for (std::size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
    write_file(dir / "big.src", bytes);
    ASSERT_TRUE(copy(dir / "big.src", dir / "big.dst"));
    EXPECT_EQ(read_file(dir / "big.dst"), bytes);
    EXPECT_EQ(percents(app.events, MOVE_PROGRESS), expected);
}

TEST_F(CopyTest, SameFileIsRefusedBeforeWriting) {
    write_file(dir / "d/a.bin", "precious");
    fs::create_hard_link(dir / "d/a.bin", dir / "d/hard.bin");
    fs::create_symlink(dir / "d/a.bin", dir / "d/link.bin");
    // All five name the same file: the path itself, dot segments, a hard link and a symlink.
    const fs::path destinations[] = {dir / "d/a.bin", dir / "d/./a.bin", dir / "d/../d/a.bin", dir / "d/hard.bin",
                                     dir / "d/link.bin"};
    for (const fs::path& destination : destinations) {
        EXPECT_EQ(error_of(copy(dir / "d/a.bin", destination)), "source and destination are the same file")
            << destination;
        EXPECT_EQ(error_of(copy(destination, dir / "d/a.bin")), "source and destination are the same file")
            << destination;
    }
    EXPECT_EQ(read_file(dir / "d/a.bin"), "precious");
    EXPECT_EQ(names_in(dir / "d"), (std::set<std::string>{"a.bin", "hard.bin", "link.bin"}));
    // The refusal comes before any progress is reported.
    EXPECT_TRUE(app.events.events().empty());
}

TEST_F(CopyTest, FailuresKeepThePreviousDestination) {
    write_file(dir / "src/a.bin", std::string(100000, 's'));
    write_file(dir / "dst/a.bin", "previous");
    fs::create_directories(dir / "src/folder");
    struct Case {
        fs::path source, destination;
        std::string error;
    };
    // A missing source, a folder as the source, and a destination whose folder does not exist,
    // which the copy must not create.
    const Case cases[] = {
        {dir / "src/missing.bin", dir / "dst/a.bin", "No such file or directory (os error 2)"},
        {dir / "src/folder", dir / "dst/a.bin", "Is a directory (os error 21)"},
        {dir / "src/a.bin", dir / "nowhere/a.bin", "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(copy(c.source, c.destination)), c.error) << c.source << " " << c.destination;
        EXPECT_EQ(read_file(dir / "dst/a.bin"), "previous");
    }
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    {
        FileSizeLimit limit(4096);
        // Writes past 4096 bytes fail inside this scope, and the previous destination stays.
        EXPECT_EQ(error_of(copy(dir / "src/a.bin", dir / "dst/a.bin")), "File too large (os error 27)");
    }
    EXPECT_EQ(read_file(dir / "dst/a.bin"), "previous");
    EXPECT_EQ(names_in(dir / "dst"), std::set<std::string>{"a.bin"});
}

}  // namespace
}  // namespace halvorn

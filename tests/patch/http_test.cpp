#include "patch/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>

#include "patch/commands.hpp"
#include "patch/manifest.hpp"
#include "settings/config.hpp"
#include "support/http_server.hpp"
#include "support/memory_stream.hpp"
#include "support/patch_options.hpp"
#include "support/test_app.hpp"
#include "support/watchdog.hpp"

namespace halvorn {
namespace {

using std::chrono::milliseconds;
using test::HttpServer;
using test::Reply;

// Receives and connects that a server answering at once never comes near.
constexpr milliseconds SHORT{5000};

// Loopback with the shipped stall rule and a connect time-out of `connect`.
Endpoint loopback(milliseconds connect = SHORT) {
    Endpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.connect_timeout = connect;
    return endpoint;
}

TEST(Endpoint, ShippedValues) {
    const Endpoint shipped;
    EXPECT_EQ(shipped.host, std::string(SERVER_HOST));
    EXPECT_EQ(shipped.patch_port, 8081);
    EXPECT_EQ(shipped.status_port, 8082);
    EXPECT_EQ(shipped.version_timeout, milliseconds(6000));
    EXPECT_EQ(shipped.status_timeout, milliseconds(4000));
    EXPECT_EQ(shipped.manifest_timeout, milliseconds(10000));
    EXPECT_EQ(shipped.download_timeout, milliseconds(300000));
    // The short requests' whole bound: their receive time-out and 4 s.
    EXPECT_EQ(shipped.version_deadline, milliseconds(10000));
    EXPECT_EQ(shipped.status_deadline, milliseconds(8000));
    EXPECT_EQ(shipped.probe_timeout, milliseconds(2500));
    EXPECT_EQ(shipped.connect_timeout, milliseconds(20000));
    EXPECT_EQ(shipped.stall_bytes, 64u * 1024u);
    EXPECT_EQ(shipped.stall_window, milliseconds(60000));
    EXPECT_EQ(patch_url(shipped, "/version.json"), "http://" + std::string(SERVER_HOST) + ":8081/version.json");
    EXPECT_EQ(status_url(shipped), "http://" + std::string(SERVER_HOST) + ":8082/status");

    // The patch service's own facts.
    // Options are built with the flag their operations obey, or not at all.
    static_assert(!std::is_default_constructible_v<PatchOptions>);
    std::atomic<bool> flag{false};
    const PatchOptions patch{.cancel = flag};
    EXPECT_EQ(&patch.cancel.get(), &flag);
    EXPECT_EQ(patch.galaxy_ports.vessar, 44456);
    EXPECT_EQ(patch.galaxy_ports.tc_orrin, 44455);
    EXPECT_EQ(patch.reserve.max_bytes, 256u * 1024u * 1024u);
    EXPECT_EQ(patch.reserve.percent, 1u);
    EXPECT_EQ(patch.scan_pause, milliseconds(5));
}

TEST(SplitUrl, PartsAndRequestBytes) {
    struct Case {
        std::string url, host, path, address;
    };
    const Case cases[] = {
        {"http://host:8081", "host:8081", "/", "host:8081"},
        {"host/a", "host", "/a", "host:80"},
        {"http://http://a/b", "a", "/b", "a:80"},
        {"HTTP://a/b", "HTTP:", "//a/b", "HTTP:"},
        {"http:///x", "", "/x", ":80"},
        {"http://h:1/p/q?x=1&y=a b", "h:1", "/p/q?x=1&y=a b", "h:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const SplitUrl split = split_url(c.url);
        EXPECT_EQ(split.host_part, c.host);
        EXPECT_EQ(split.path_part, c.path);
        EXPECT_EQ(split.address, c.address);
        EXPECT_EQ(request_text(split),
                  "GET " + c.path + " HTTP/1.0\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
    }
}

TEST(PercentEncodePath, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"a-b_c.d~e", "a-b_c.d~e"},
        {"AZaz09", "AZaz09"},
        {"dir\\file name.tre", "dir%5Cfile%20name.tre"},
        {"texture/a b.tre", "texture%2Fa%20b.tre"},
        {"\xC3\xA9", "%C3%A9"},
        {"100%:+?#", "100%25%3A%2B%3F%23"},
        {std::string("a\0b", 3), "a%00b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_path(in), out) << in;
}

TEST(ResponseBody, Table) {
    struct Case {
        std::string response;
        std::optional<std::string> body;  // nothing: an error
        std::string error;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\r\n\r\nmore", "body\r\n\r\nmore", ""},
        {"no header block at all", "no header block at all", ""},
        {"", "", ""},
        {"HTTP/1.0 204 No Content\r\n\r\n", "", ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n", "4\r\nabcd\r\n0\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\n\r\n\xC3\xA9", "\xC3\xA9", ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n{\"launcherVersion\":\"9\"}", std::nullopt, "HTTP status 404"},
        {"HTTP/1.1 500 Oops\r\n\r\n", std::nullopt, "HTTP status 500"},
        {"HTTP/1.0 301 Moved\r\nLocation: /x\r\n\r\n", std::nullopt, "HTTP status 301"},
        {"HTTP/1.0 OK\r\n\r\n{}", std::nullopt, "invalid HTTP status line"},
        {"HTTP/1.0 2000 OK\r\n\r\n{}", std::nullopt, "invalid HTTP status line"},
        {"HTTP/1.0 200 OK\r\n\r\nab\xFF", std::nullopt, "stream did not contain valid UTF-8"},
        {"plain \xC3", std::nullopt, "stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        const auto body = response_body(c.response);
        if (c.body) {
            ASSERT_TRUE(body.has_value()) << body.error();
            EXPECT_EQ(*body, *c.body);
        } else {
            ASSERT_FALSE(body.has_value());
            EXPECT_EQ(body.error(), c.error);
        }
    }
}

TEST(ReadResponse, FromMemoryWithSizeLimitAndErrors) {
    const std::string response = "HTTP/1.0 200 OK\r\n\r\n0123456789";
    {
        test::MemoryStream stream(response, 3);
        const auto body = read_response(stream, response.size());
        ASSERT_TRUE(body) << body.error();
        EXPECT_EQ(*body, "0123456789");
    }
    {
        test::MemoryStream stream(response, 3);
        const auto body = read_response(stream, response.size() - 1);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error(), "response larger than " + std::to_string(response.size() - 1) + " bytes");
    }
    {
        // A receive error drops what came before it.
        test::MemoryStream stream(response, 5, "Connection reset by peer (os error 104)");
        const auto body = read_response(stream);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error(), "Connection reset by peer (os error 104)");
    }
    EXPECT_EQ(MAX_RESPONSE_BYTES, 64u * 1024u * 1024u);
}

TEST(HttpGet, SendsExactRequestAndAnswersBody) {
    HttpServer server;
    server.route("/version.json", Reply::ok("{\"a\":1}"));
    const auto body = http_get(server.url("/version.json"), SHORT, loopback());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "{\"a\":1}");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, "GET /version.json HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                   "\r\nConnection: close\r\n\r\n");
}

TEST(HttpGet, ServerBehaviours) {
    const std::string big(70000, 'z');  // more than one receive
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> body;
        std::string error;
    };
    const Case cases[] = {
        {"normal", Reply::ok("hello"), "hello", ""},
        {"several receives", Reply::ok(big), big, ""},
        {"closes at once", Reply::nothing(), "", ""},
        {"no header block", Reply::raw("just text"), "just text", ""},
        {"error status", Reply::with_status(404, "{\"manifestVersion\":\"x\"}"), std::nullopt, "HTTP status 404"},
        {"invalid UTF-8", Reply::ok("ab\xC0\xAF"), std::nullopt, "stream did not contain valid UTF-8"},
        {"trickle", Reply::raw("HTTP/1.0 200 OK\r\n\r\n").trickle("abcdefghij", 1, milliseconds(20)), "abcdefghij", ""},
        // Every gap is far below the receive time-out, the whole above it.
        {"trickle for longer than a receive may wait",
         Reply::raw("HTTP/1.0 200 OK\r\n\r\n").trickle(std::string(20, 't'), 1, milliseconds(100)),
         std::string(20, 't'), ""},
        {"stall", Reply::raw("HTTP/1.0 200 OK\r\n\r\npart").stall(), std::nullopt,
         "Connection timed out (os error 110)"},
        {"reset", Reply::raw("HTTP/1.0 200 OK\r\n\r\npart").pause(milliseconds(20)).reset(), std::nullopt,
         "Connection reset by peer (os error 104)"},
    };
    // Long enough that a loaded machine's scheduling never looks like a stall.
    constexpr milliseconds RECEIVE{1500};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        server.route("/doc", c.reply);
        const auto body = test::within(std::chrono::seconds(20), c.name,
                                       [&] { return http_get(server.url("/doc"), RECEIVE, loopback()); });
        if (c.body) {
            ASSERT_TRUE(body) << body.error();
            EXPECT_EQ(*body, *c.body);
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error(), c.error);
        }
    }
}

TEST(HttpGet, ConnectionErrors) {
    test::ClosedPort closed;
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed.port()) + "/x", "Connection refused (os error 111)"},
        {"http://127.0.0.1:65536/x", "invalid port value"},
        {"http://127.0.0.1:8o/x", "invalid port value"},
        {"http://127.0.0.1:/x", "invalid port value"},
        {"http:///x", "Name or service not known"},
    };
    for (const auto& [url, error] : cases) {
        const auto body = http_get(url, SHORT, loopback());
        ASSERT_FALSE(body) << url;
        EXPECT_EQ(body.error(), error) << url;
    }
}

TEST(HttpGet, ConnectTimeOut) {
    test::FullBacklog unanswered;
    const auto started = std::chrono::steady_clock::now();
    // The connect has its own bound: the receive time-out and the stall rule
    // do not start before there is a connection.
    const auto body = test::within(std::chrono::seconds(30), "a connect that is never answered", [&] {
        return http_get("http://127.0.0.1:" + std::to_string(unanswered.port()) + "/x", milliseconds(20000),
                        loopback(milliseconds(200)));
    });
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "Connection timed out (os error 110)");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A request bounded as a whole ends a peer that trickles as one that stays
// silent ends: with the receive's time-out text, by its deadline, long before
// the stall rule (its shipped window of 60 s) could. The connect counts
// against the deadline too. One that answers in time is read whole.
TEST(HttpGet, AWholeDeadlineEndsATrickleAsAReceiveTimeOut) {
    constexpr milliseconds RECEIVE{1000}, WHOLE{2500};
    const std::string timed_out = "Connection timed out (os error 110)";
    test::FullBacklog unanswered;
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // nothing: a connect that is never answered
        std::optional<std::string> body;
        milliseconds at_least;  // how long it takes at the least
    };
    const Case cases[] = {
        {"silent after its head", std::move(Reply::raw("HTTP/1.0 200 OK\r\n\r\n").stall()), std::nullopt, RECEIVE},
        {"a byte every 100 ms for ever", Reply::trickle_forever(" ", milliseconds(100)), std::nullopt, WHOLE},
        {"its head trickled for ever",
         std::move(Reply::raw("HTTP/1.0 200 OK\r\n").repeat("X: y\r\n", milliseconds(100))), std::nullopt, WHOLE},
        {"a connect never answered", std::nullopt, std::nullopt, WHOLE},
        {"trickled, and whole within the deadline",
         Reply::raw("HTTP/1.0 200 OK\r\n\r\n").trickle("abcdefghij", 1, milliseconds(20)), "abcdefghij",
         milliseconds(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        if (c.reply) server.route("/doc", *c.reply);
        const std::string url =
            c.reply ? server.url("/doc") : "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/doc";
        const Endpoint endpoint = loopback(milliseconds(20000));
        const auto started = std::chrono::steady_clock::now();
        const auto body = test::within(std::chrono::seconds(20), c.name, [&] {
            return http_get(url, {RECEIVE, endpoint, WHOLE});
        });
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.body) {
            ASSERT_TRUE(body) << body.error();
            EXPECT_EQ(*body, *c.body);
        } else {
            ASSERT_FALSE(body);
            EXPECT_EQ(body.error(), timed_out);
        }
        EXPECT_GE(took, c.at_least - milliseconds(20));
    }
}

// What bounds the requests of the small documents in a test of the stall
// rule: each receive's time-out and the rule's window (of 1000 bytes); and
// how long the test lets each call take before it fails it as hung.
struct DocumentLimits {
    milliseconds receive, window;
    std::chrono::seconds bound{20};
};

// Runs the four requests of small documents against a server that plays
// `reply`: the content and launcher checks (the version record), the full
// scan (the manifest) and the galaxy status, named by `row` if one hangs.
// `error` is what the version checks answer ("" when the document arrives),
// `manifest_error` what the scan does. With `by_the_floor`, each call must
// end by the rule's window: not before it, and not much after it. Each call
// is bounded, so one that never ends fails here with its name, well before
// the test runner's time-out.
void expect_document_requests(std::string_view row, const Reply& reply, DocumentLimits limits, const std::string& error,
                              const std::string& manifest_error, bool by_the_floor) {
    test::ClosedPort vessar, orrin;
    HttpServer server;
    server.fallback(reply);
    test::TestApp app;
    test::TempDir client;
    app.use_patch_server(server.port(), limits.receive);
    app.endpoint.status_port = server.port();
    app.endpoint.status_timeout = limits.receive;
    PatchOptions options = test::options_for(app);
    options.galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()};
    app.endpoint.stall_bytes = 1000;
    app.endpoint.stall_window = limits.window;
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(app.handle(), config));

    const auto timed = [&](const char* what, auto&& call) {
        const auto started = std::chrono::steady_clock::now();
        test::within(limits.bound, std::string(what) + " (" + std::string(row) + ")", call);
        if (!by_the_floor) return;
        // The window cannot end before the request began; how late the rule
        // fires after it depends on the machine's load only.
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, limits.window - milliseconds(20)) << what;
        EXPECT_LT(took, limits.window + std::chrono::seconds(5)) << what;
    };
    timed("the content check", [&] {
        const Json answer = check_for_updates(app.handle());
        EXPECT_EQ(answer.value("error", ""), error) << answer;
        EXPECT_EQ(answer["upToDate"], true);
    });
    timed("the launcher check", [&] { EXPECT_EQ(check_launcher_update(app.handle()).value("error", ""), error); });
    timed("the full scan", [&] {
        run_full_scan(app.handle(), options);
        const auto payloads = app.events.payloads("scan-progress");
        ASSERT_FALSE(payloads.empty());
        EXPECT_EQ(payloads.back()["done"], true);
        EXPECT_EQ(payloads.back().value("error", ""), manifest_error);
        EXPECT_EQ(payloads.back()["total"], manifest_error.empty() ? 1 : 0);
    });
    timed("the galaxy status", [&] {
        // Without a document both galaxies are probed (and refuse).
        const Json status = get_server_status(app.handle(), options);
        EXPECT_EQ(status["Vessar"]["players"], error.empty() ? Json(7) : Json("?"));
        EXPECT_EQ(status["TC-Orrin"]["players"], "?");
    });
}

// The three small documents end once the stall rule fails them, however the
// server stretches its answer, with the stall text as the request's error.
// The receive time-out is longer than the window, so only the rule can end
// these. A server that keeps sending well above the rule's pace is read to
// the end, however long that takes: longer than a window and than a receive
// may wait.
TEST(ProgressFloor, EverySmallDocumentEndsByTheFloorOrArrives) {
    constexpr DocumentLimits SHORT_WINDOW{milliseconds(1500), milliseconds(1000)};
    const std::string slow = "Could not reach update server: transfer too slow: less than 1000 bytes in 1 s";
    const std::string document =
        R"({"launcherVersion":"0.1.0","Vessar":{"online":true,"players":7},"files":[{"file":"a","size":1}],"pad":")" +
        std::string(29000, 'p') + "\"}";
    // 1000 bytes every 100 ms, 3 s in all: every window of 2 s gets twenty
    // times the floor, so only a pause of the whole machine could look like
    // a stall.
    constexpr DocumentLimits STEADY{milliseconds(2000), milliseconds(2000)};
    Reply steady = Reply::raw("HTTP/1.0 200 OK\r\n\r\n");
    steady.trickle(document, 1000, milliseconds(100));
    struct Case {
        const char* name;
        Reply reply;
        DocumentLimits limits;
        std::string error;  // of the version checks and the scan; "" when the document arrives
    };
    const Case cases[] = {
        {"a byte a second", Reply::trickle_forever("{", milliseconds(1000)), SHORT_WINDOW, slow},
        {"header trickled for ever", std::move(Reply::raw("HTTP/1.0 200 OK\r\n").repeat("X: y\r\n", milliseconds(30))),
         SHORT_WINDOW, slow},
        {"stall after the header", std::move(Reply::raw("HTTP/1.0 200 OK\r\n\r\n").stall()), SHORT_WINDOW, slow},
        {"steady, for longer than a window and than a receive may wait", steady, STEADY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_document_requests(c.name, c.reply, c.limits, c.error, c.error, !c.error.empty());
    }
}

// A body past the size caps ends each document at its own cap. The server
// sends a little more than the largest cap, then stalls: a cap that never
// fires shows as a call that does not end, and memory stays bounded. The
// rule's window and the receive time-out are too long to end it first.
TEST(ResponseCap, ABodyPastTheCapsEndsEachDocumentAtItsOwn) {
    // Reading 64 MiB takes a while in a sanitizer's build: a wider bound.
    constexpr DocumentLimits LONG{milliseconds(120000), milliseconds(120000), std::chrono::seconds(60)};
    Reply past_the_caps = Reply::raw("HTTP/1.0 200 OK\r\n\r\n");
    past_the_caps.send_times(std::string(65536, 'e'), MAX_RESPONSE_BYTES / 65536 + 1).stall();
    expect_document_requests("past the caps", past_the_caps, LONG,
                             "Could not reach update server: response larger than 1048576 bytes",
                             "Could not reach update server: response larger than 67108864 bytes", false);
}

TEST(HttpGet, ResolvesHostNames) {
    HttpServer server;
    server.route("/x", Reply::ok("named"));
    const auto body = http_get("http://localhost:" + std::to_string(server.port()) + "/x", SHORT, loopback());
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, "named");
    EXPECT_EQ(server.requests().at(0).raw,
              "GET /x HTTP/1.0\r\nHost: localhost:" + std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace halvorn

#include "patch/status.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "patch/commands.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "support/watchdog.hpp"

namespace halvorn {
namespace {

using std::chrono::milliseconds;
using test::ClosedPort;
using test::HttpServer;
using test::Reply;
using test::TcpListener;

// Compact output; the replace handler keeps invalid UTF-8 in a passed-through value from throwing
// during comparison.
std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The answer when no usable document arrives and both probes are refused: offline, players "?",
// uptime null.
constexpr const char* BOTH_PROBED_OFFLINE =
    R"j({"TC-Orrin":{"online":false,"players":"?","uptime":null},"Vessar":{"online":false,"players":"?","uptime":null}})j";

TEST(GalaxyStatus, Table) {
    // vessar_up and orrin_up choose a listener or a closed port; the probe counts are the connects
    // each listener must accept.
    struct Case {
        const char* name;
        std::optional<Reply> service;  // nothing: the status service is down
        bool vessar_up, orrin_up;
        const char* answer;
        std::size_t vessar_probes, orrin_probes;
    };
    // The rows fix these rules. A galaxy named in the document is not probed. One that is missing
    // is probed, shown as players "?" and uptime "--" if it answers, or uptime null if it does
    // not. Only the boolean true is online, and an offline galaxy's uptime is always null. Names
    // are case-sensitive. Any unusable document (not an object, not JSON, trailing NULs, an error
    // status, a stall, too deep, over 1 MiB, no service) leads to both galaxies being probed.
    const Case cases[] = {
        {"document names one galaxy", Reply::ok(R"j({"Vessar":{"online":true,"players":12,"uptime":"3h"}})j"), false,
         true,
         R"j({"TC-Orrin":{"online":true,"players":"?","uptime":"--"},"Vessar":{"online":true,"players":12,"uptime":"3h"}})j",
         0, 1},
        {"probed galaxy is down", Reply::ok(R"j({"Vessar":{"online":true,"players":12,"uptime":"3h"}})j"), true, false,
         R"j({"TC-Orrin":{"online":false,"players":"?","uptime":null},"Vessar":{"online":true,"players":12,"uptime":"3h"}})j",
         0, 1},
        {"offline hides the uptime",
         Reply::ok(
             R"j({"Vessar":{"online":false,"players":3,"uptime":"3h"},"TC-Orrin":{"online":true,"uptime":null}})j"),
         true, true,
         R"j({"TC-Orrin":{"online":true,"players":null,"uptime":"--"},"Vessar":{"online":false,"players":3,"uptime":null}})j",
         0, 0},
        {"uptime values passed on",
         Reply::ok(R"j({"Vessar":{"online":true,"uptime":""},"TC-Orrin":{"online":true,"uptime":0,"players":[1]}})j"),
         false, false,
         R"j({"TC-Orrin":{"online":true,"players":[1],"uptime":0},"Vessar":{"online":true,"players":null,"uptime":""}})j",
         0, 0},
        {"only the boolean true is online",
         Reply::ok(R"j({"Vessar":{"online":"true","players":4},"TC-Orrin":{"online":1,"uptime":"1h"}})j"), true, true,
         R"j({"TC-Orrin":{"online":false,"players":null,"uptime":null},"Vessar":{"online":false,"players":4,"uptime":null}})j",
         0, 0},
        {"member not an object", Reply::ok(R"j({"Vessar":5,"TC-Orrin":null})j"), true, true,
         R"j({"TC-Orrin":{"online":false,"players":null,"uptime":null},"Vessar":{"online":false,"players":null,"uptime":null}})j",
         0, 0},
        {"names are case-sensitive", Reply::ok(R"j({"vessar":{"online":true},"TC-ORRIN":{"online":true}})j"), true,
         false,
         R"j({"TC-Orrin":{"online":false,"players":"?","uptime":null},"Vessar":{"online":true,"players":"?","uptime":"--"}})j",
         1, 1},
        {"document not an object", Reply::ok("[]"), false, false, BOTH_PROBED_OFFLINE, 1, 1},
        {"document not JSON", Reply::ok("<html>"), false, false, BOTH_PROBED_OFFLINE, 1, 1},
        {"document followed by NUL bytes", Reply::ok(std::string("{\"Vessar\":{\"online\":true}}\0\0", 28)), false,
         false, BOTH_PROBED_OFFLINE, 1, 1},
        {"error status", Reply::with_status(500, R"j({"Vessar":{"online":true}})j"), false, false, BOTH_PROBED_OFFLINE,
         1, 1},
        {"service stalls", Reply::raw("HTTP/1.0 200 OK\r\n\r\n{").stall(), false, false, BOTH_PROBED_OFFLINE, 1, 1},
        {"value a million levels deep", Reply::ok(R"({"Vessar":{"online":true,"players":)" + std::string(1000000, '[')),
         false, false, BOTH_PROBED_OFFLINE, 1, 1},
        {"document over 1 MiB",
         Reply::ok(R"({"Vessar":{"online":true,"players":")" + std::string(std::size_t{1024} * 1024, 'p') + "\"}}"),
         false, false, BOTH_PROBED_OFFLINE, 1, 1},
        {"service down, both ports closed", std::nullopt, false, false, BOTH_PROBED_OFFLINE, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A listening galaxy counts its probes; a closed one refuses them.
        TcpListener vessar_listener, orrin_listener;
        ClosedPort vessar_closed, orrin_closed, service_closed;
        HttpServer server;
        // With no reply set, the service has no route, and status_port points at a closed port
        // instead.
        if (c.service) server.route("/status", *c.service);

        test::TestApp app;
        app.endpoint.host = "127.0.0.1";
        app.endpoint.status_port = c.service ? server.port() : service_closed.port();
        std::atomic<bool> cancel{false};
        // The cancel flag stays false throughout; the galaxy ports are filled in below.
        PatchOptions options{.cancel = cancel};
        options.galaxy_ports.vessar = c.vessar_up ? vessar_listener.port() : vessar_closed.port();
        options.galaxy_ports.tc_orrin = c.orrin_up ? orrin_listener.port() : orrin_closed.port();
        // Long enough that a loaded machine never looks like a stalled
        // service or a galaxy that does not answer; the stalled row waits it out.
        app.endpoint.status_timeout = milliseconds(2000);
        app.endpoint.probe_timeout = milliseconds(5000);

        // within bounds the whole call at 20 s, so a hang fails the case rather than blocking the
        // run.
        EXPECT_EQ(dumped(test::within(std::chrono::seconds(20), "the galaxy status",
                                      [&] { return get_server_status(app.handle(), options); })),
                  c.answer);
        // Accepting lags a little behind the probe's connect: wait for the
        // expected probes, then make sure no other one came.
        const std::pair<const TcpListener*, std::size_t> listening[] = {
            {c.vessar_up ? &vessar_listener : nullptr, c.vessar_probes},
            {c.orrin_up ? &orrin_listener : nullptr, c.orrin_probes},
        };
        for (const auto& [listener, probes] : listening) {
            if (listener) {
                EXPECT_TRUE(listener->wait_for_accepts(probes, milliseconds(10000)));
            }
        }
        // A short settle so a stray extra probe is accepted before the counts are compared.
        std::this_thread::sleep_for(milliseconds(50));
        for (const auto& [listener, probes] : listening) {
            if (listener) {
                EXPECT_EQ(listener->accepted(), probes);
            }
        }
        if (c.service) {
            const auto requests = server.requests();
            // Exactly one request: a bare HTTP/1.0 GET with a Host header and Connection: close.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].raw, "GET /status HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                           "\r\nConnection: close\r\n\r\n");
        }
    }
    // A million closed levels (over the size cap when sent) as the reader
    // gets them: no document, so both galaxies are probed.
    ClosedPort vessar, orrin;
    test::TestApp app;
    app.endpoint.host = "127.0.0.1";
    std::atomic<bool> cancel{false};
    const PatchOptions options{.cancel = cancel, .galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()}};
    // Two million brackets, well past the nesting limit, handed straight to server_status_answer
    // so the transport's size cap does not cut it first.
    const std::string deepest =
        R"({"Vessar":{"online":true,"players":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}}";
    EXPECT_EQ(dumped(server_status_answer(app.handle(), options, deepest)), BOTH_PROBED_OFFLINE);
}

// 64 levels of containers are still a document, 65 are not, as for the manifest.
TEST(GalaxyStatus, TheNestingLimitIs64Levels) {
    ClosedPort vessar, orrin;
    test::TestApp app;
    app.endpoint.host = "127.0.0.1";
    std::atomic<bool> cancel{false};
    const PatchOptions options{.cancel = cancel, .galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()}};
    // The document's object, the galaxy's and `depth - 2` arrays as its player count.
    const auto arrays = [](std::size_t depth) { return std::string(depth - 2, '[') + std::string(depth - 2, ']'); };
    // At depth 64 the arrays are passed through as Vessar's players, and Vessar is shown with
    // uptime "--" because the document has none. TC-Orrin is absent, so it is probed on a closed
    // port and shown offline. At 65 the document is dropped, so both are probed.
    const std::pair<std::size_t, std::string> cases[] = {
        {64, R"j({"TC-Orrin":{"online":false,"players":"?","uptime":null},"Vessar":{"online":true,"players":)j" +
                 arrays(64) + R"j(,"uptime":"--"}})j"},
        {65, BOTH_PROBED_OFFLINE},
    };
    for (const auto& [depth, answer] : cases) {
        // The galaxy object is left open after the arrays; only nesting depth differs between the
        // two rows.
        const std::string document = R"({"Vessar":{"online":true,"players":)" + arrays(depth) + "}}";
        EXPECT_EQ(dumped(server_status_answer(app.handle(), options, document)), answer) << depth;
    }
}

// A status service that trickles its answer is answered as one whose receive
// timed out (no document: both galaxies probed), by the request's whole
// deadline; the stall rule's shipped window of 60 s is far past the bound
// on each call.
TEST(GalaxyStatus, ATrickledServiceIsAnsweredAsATimedOutOneByItsDeadline) {
    // RECEIVE bounds each receive and WHOLE bounds the entire request.
    constexpr milliseconds RECEIVE{1000}, WHOLE{2500};
    // The first row stops sending after a partial body; the second sends a byte every 100 ms, so
    // no single receive ever waits out RECEIVE and only WHOLE can end it.
    const std::pair<const char*, Reply> cases[] = {
        {"silent after its head", std::move(Reply::raw("HTTP/1.0 200 OK\r\n\r\n{").stall())},
        {"a byte every 100 ms for ever", Reply::trickle_forever(" ", milliseconds(100))},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ClosedPort vessar, orrin;
        HttpServer server;
        server.route("/status", reply);
        test::TestApp app;
        app.endpoint.host = "127.0.0.1";
        app.endpoint.status_port = server.port();
        app.endpoint.status_timeout = RECEIVE;
        app.endpoint.status_deadline = WHOLE;
        const PatchOptions options{.cancel = app.cancel,
                                   .galaxy_ports = {.vessar = vessar.port(), .tc_orrin = orrin.port()}};
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(dumped(test::within(std::chrono::seconds(20), name,
                                      [&] { return get_server_status(app.handle(), options); })),
                  BOTH_PROBED_OFFLINE);
        // A lower bound only: the answer cannot come before a receive has waited about RECEIVE (20
        // ms slack), and the 20 s guard bounds it from above.
        EXPECT_GE(std::chrono::steady_clock::now() - started, RECEIVE - milliseconds(20));
    }
}

TEST(ProbePort, NumericAddressesOnly) {
    TcpListener listener;
    ClosedPort closed;
    // Time-outs that a listener answering at once never comes near.
    constexpr milliseconds WIDE{5000};
    EXPECT_TRUE(probe_port("127.0.0.1", listener.port(), WIDE));
    // Waits until the listener has accepted the successful probe's connect.
    EXPECT_TRUE(listener.wait_for_accepts(1, milliseconds(10000)));
    EXPECT_FALSE(probe_port("127.0.0.1", closed.port(), WIDE));
    test::FullBacklog unanswered;  // neither accepted nor refused: the probe's own time-out ends it
    EXPECT_FALSE(test::within(std::chrono::seconds(20), "a probe that is never answered",
                              [&] { return probe_port("127.0.0.1", unanswered.port(), milliseconds(200)); }));
    // A host name is never looked up or connected to.
    EXPECT_FALSE(probe_port("localhost", listener.port(), WIDE));
    // The empty host is refused the same way.
    EXPECT_FALSE(probe_port("", listener.port(), WIDE));
    std::this_thread::sleep_for(milliseconds(50));
    // After the settle, only the one numeric probe was accepted, so neither "localhost" nor ""
    // ever connected.
    EXPECT_EQ(listener.accepted(), 1u);
}

}  // namespace
}  // namespace halvorn

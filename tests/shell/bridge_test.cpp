#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

#include "core/json_reader.hpp"
#include "recording_bodies.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_facilities.hpp"
#include "shell/message_text.hpp"
#include "support/test_app.hpp"
#include "support/window_grants.hpp"

namespace halvorn::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::string_view PAGE = "app://localhost/index.html";

// `levels` arrays one inside the other.
Json nested_arrays(std::size_t levels) {
    Json value = Json::array();
    for (std::size_t i = 1; i < levels; ++i) value = Json::array({std::move(value)});
    return value;
}

// The bridge with a hand-pumped main loop and recording window operations.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest() {
        auto made = Dispatcher::create(
            recording.commands(), [this](Job job, JobKind kind) { pool.post(std::move(job), kind); }, app.cancel);
        if (!made) throw std::runtime_error(made.error());
        dispatcher.emplace(std::move(*made));
        BridgeHooks hooks;
        hooks.post_to_main = [this](std::function<void()> work) {
            std::lock_guard lock(loop_mutex);
            loop.push_back(std::move(work));
            loop_changed.notify_all();
        };
        hooks.deliver = [this](const std::string& batch, std::function<void(double)> taken) {
            batch_sizes.push_back(batch.size());
            for (auto& item : Json::parse(batch)) delivered.push_back(item);
            if (hold_batches)
                untaken.push_back(std::move(taken));
            else
                taken(-1);
        };
        hooks.check = [this](std::string_view key) {
            if (key.find('|') == std::string_view::npos) return Access::dispatcher;
            return allowed.count(std::string(key)) ? Access::allowed : Access::refused;
        };
        hooks.minimize = [this] { ++minimized; };
        hooks.close = [this] { ++closed; };
        hooks.show_message = [this](const std::string& text, std::function<void()> done) {
            messages.push_back(text);
            close_message = std::move(done);
        };
        hooks.open = [this](const std::string& target) -> Result<> {
            opened.push_back(target);
            return {};
        };
        hooks.start_drag = [this] { ++drags; };
        hooks.announce = [this](const std::string& text) { announced.push_back(text); };
        bridge_hooks = hooks;
        bridge.emplace(std::string(TOKEN), "app://localhost/", std::move(hooks), *dispatcher);
        AppHandle handle = app.handle();
        handle.emit = bridge->event_sink();
        bridge->set_app(std::move(handle));
    }

    static std::string message(std::uint64_t id, std::string_view cmd, const Json& args = Json::object(),
                               std::string_view token = TOKEN) {
        return Json{{"token", token}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump();
    }

    void send(std::uint64_t id, std::string_view cmd, const Json& args = Json::object()) {
        bridge->receive(message(id, cmd, args), PAGE);
    }

    // Runs the main loop's queued work until `done` holds (watchdog: 30 s, far
    // more than a loaded machine needs for any of these floods).
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::deque<std::function<void()>> work;
            {
                std::unique_lock lock(loop_mutex);
                // In slices: `done` may also turn true on a worker, which posts nothing.
                if (loop.empty() && !done())
                    loop_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 10ms),
                                            [&] { return !loop.empty(); });
                work.swap(loop);
            }
            for (auto& w : work) w();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }
    void pump() {
        pump_until([] { return true; });
    }

    // `start_full_scan` emits `events` payloads of about 600 bytes each, as
    // fast as it can; the page listens (invocation 1) before it is sent.
    void listen_to_a_flooding_scan(int events) {
        recording.overrides["start_full_scan"] = [events](const AppHandle& app, const Arguments&) -> Json {
            const std::string file(600, 'f');
            for (int i = 1; i <= events; ++i)
                (void)app.emit("scan-progress", {{"current", i}, {"done", i == events}, {"file", file}});
            return nullptr;
        };
        send(1, "event|listen", {{"event", "scan-progress"}, {"handler", 7}});
        ASSERT_TRUE(pump_until([&] { return answer_of(1) != nullptr; }));
    }

    // The page takes the batch it holds, saying it took `page_ms` over it.
    void take_held_batch(double page_ms = -1) {
        auto taken = std::move(untaken.back());
        untaken.clear();
        taken(page_ms);
    }

    // The flood's payloads all reached the page, in order, and the answer to
    // invocation `id` after them.
    void expect_every_payload_in_order_then_the_answer(int events, std::uint64_t id) {
        int expected = 1;
        for (const auto& item : delivered) {
            if (item["kind"] == "event") {
                EXPECT_EQ(item["payload"]["current"], expected++);
            }
        }
        EXPECT_EQ(expected, events + 1);
        EXPECT_EQ(&delivered.back(), answer_of(id));
    }

    // The sizes of the first slices of a flood when the page holds each batch
    // for 30 ms (as while it waits to paint a frame) and reports `page_ms` as
    // its own time for it.
    std::vector<std::size_t> held_slice_sizes(double page_ms) {
        hold_batches = true;
        batch_sizes.clear();
        send(2, "start_full_scan");
        while (batch_sizes.size() < 5) {
            if (!pump_until([&] { return untaken.size() == 1; })) return {};
            std::this_thread::sleep_for(30ms);
            take_held_batch(page_ms);
            if (!pump_until([&] { return !untaken.empty() || answer_of(2); })) return {};
        }
        return batch_sizes;
    }

    const Json* answer_of(std::uint64_t id) const {
        for (const auto& item : delivered)
            if (item["kind"] != "event" && item["id"] == id) return &item;
        return nullptr;
    }

    TestApp app;
    RecordingBodies recording;
    TaskPool pool;
    std::optional<Dispatcher> dispatcher;
    std::optional<Bridge> bridge;
    std::optional<BridgeHooks> bridge_hooks;  // for a bridge made anew
    std::vector<std::size_t> batch_sizes;     // bytes of each batch handed to the page
    bool hold_batches = false;                // the page takes a batch only when the test says so
    std::vector<std::function<void(double)>> untaken;

    std::mutex loop_mutex;
    std::condition_variable loop_changed;
    std::deque<std::function<void()>> loop;
    std::vector<Json> delivered;
    std::set<std::string> allowed = {"event|listen",   "event|unlisten", "window|minimize", "window|close",
                                     "dialog|message", "opener|open",    "app|version"};
    int minimized = 0, closed = 0, drags = 0;
    std::vector<std::string> messages, opened, announced;
    std::function<void()> close_message;
};

struct DroppedMessage {
    const char* name;
    std::string text;
    std::string uri;
};

void PrintTo(const DroppedMessage& m, std::ostream* out) { *out << m.text << " from \"" << m.uri << '"'; }

// Each in a bridge of its own, so that a failure names the message that got through.
class DroppedMessages : public BridgeTest, public ::testing::WithParamInterface<DroppedMessage> {
public:
    static std::vector<DroppedMessage> cases();
};

TEST_P(DroppedMessages, FailingTheChecksIsDroppedUnanswered) {
    bridge->receive(GetParam().text, GetParam().uri);
    pump();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(recording.calls().empty());
    EXPECT_EQ(drags, 0);
}

std::vector<DroppedMessage> DroppedMessages::cases() {
    using T = DroppedMessages;
    const std::string page(PAGE);
    return {
        {"TokenDifferingInCase", T::message(1, "get_config", Json::object(), "0123456789abcdef0123456789abcdeF"), page},
        {"EmptyToken", T::message(2, "get_config", Json::object(), ""), page},
        {"PageOfAnotherSite", T::message(3, "get_config"), "https://evil.example/"},
        {"HostThatOnlyBeginsAsTheAppsOwn", T::message(4, "get_config"), "app://localhost.evil/"},
        {"NoPage", T::message(5, "get_config"), ""},
        {"NoToken", R"({"id":6,"cmd":"get_config","args":{}})", page},
        {"NotJson", "not json", page},
        {"NoId", Json{{"token", TOKEN}, {"cmd", "get_config"}}.dump(), page},
        {"NegativeId", Json{{"token", TOKEN}, {"id", -1}, {"cmd", "get_config"}}.dump(), page},
        {"DragFromAnotherSite", Json{{"token", TOKEN}, {"drag", true}}.dump(), "https://evil.example/"},
        // The message, its arguments and the value in them nest one level too deep.
        {"NestedOneLevelTooDeep", T::message(11, "save_config", {{"cfg", nested_arrays(MAX_JSON_DEPTH - 1)}}), page},
    };
}

INSTANTIATE_TEST_SUITE_P(Bridge, DroppedMessages, ::testing::ValuesIn(DroppedMessages::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeTest, LauncherCommandsAnswerAndUnknownNamesRejectAsNotFound) {
    send(1, "get_config");
    send(2, "Get_config");
    send(3, "get_config ");
    send(4, "save_preset");
    bridge->receive(Json{{"token", TOKEN}, {"id", 5}, {"cmd", "save_preset"}, {"bytes", {1, 2}}}.dump(), PAGE);
    ASSERT_TRUE(pump_until([&] { return delivered.size() == 5; }));
    EXPECT_EQ((*answer_of(1))["value"], (Json{{"ran", "get_config"}}));
    EXPECT_EQ((*answer_of(2))["error"], "Command Get_config not found");
    EXPECT_EQ((*answer_of(3))["error"], "Command get_config  not found");
    EXPECT_EQ((*answer_of(4))["error"],
              "invalid args `name` for command `save_preset`: command save_preset missing required key name");
    EXPECT_EQ((*answer_of(5))["error"],
              "invalid args `name` for command `save_preset`: command save_preset expected a value for key name but "
              "the IPC call used a bytes payload");
}

// Page messages are read as every other document is: to the nesting limit.
TEST_F(BridgeTest, AMessageNestedToTheLimitIsServed) {
    send(1, "save_config", {{"cfg", nested_arrays(MAX_JSON_DEPTH - 2)}});
    ASSERT_TRUE(pump_until([&] { return answer_of(1) != nullptr; }));
    EXPECT_EQ((*answer_of(1))["value"], (Json{{"ran", "save_config"}}));
    ASSERT_EQ(recording.calls().size(), 1u);
    EXPECT_EQ(recording.calls()[0].args, Json::array({nested_arrays(MAX_JSON_DEPTH - 2)}));
}

TEST(LoneSurrogates, BecomeTheReplacementCharacterAndEverythingElseStays) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"a":"ab\uD800cd"})", R"({"a":"ab\ufffdcd"})"},      // lone high
        {R"({"a":"\udfff"})", R"({"a":"\ufffd"})"},              // lone low
        {R"({"a":"x\ud800"})", R"({"a":"x\ufffd"})"},            // high at the end of the text
        {R"({"a":"\ud800\u0041"})", R"({"a":"\ufffd\u0041"})"},  // high before a unit that is no low
        {R"({"a":"\udc00\ud800"})", R"({"a":"\ufffd\ufffd"})"},  // low before high: two lone ones
        {R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d\ude00"})"},  // a valid pair
        {R"({"a":"\\ud800"})", R"({"a":"\\ud800"})"},            // an escaped backslash, then text
        {R"({"a":"\"\ud800"})", R"({"a":"\"\ufffd"})"},          // after an escaped quote
        {R"({"\ud800":1})", R"({"\ufffd":1})"},                  // in a key
        {R"({"a":"\ud8"})", R"({"a":"\ud8"})"},                  // not an escape: left to the reader
    };
    for (const auto& [text, repaired] : cases) EXPECT_EQ(with_lone_surrogates_replaced(text), repaired) << text;
    EXPECT_EQ(Json::parse(with_lone_surrogates_replaced(cases[0].first))["a"],
              "ab\xEF\xBF\xBD"
              "cd");
}

// Every invocation whose id can be read is answered: a text with a lone
// surrogate is read with U+FFFD in its place, and a malformed one is rejected.
TEST_F(BridgeTest, EveryInvocationWithAReadableIdIsAnswered) {
    const std::string token(TOKEN);
    bridge->receive(
        R"({"token":")" + token + R"(","id":1,"cmd":"save_config","args":{"cfg":{"savedUsername":"ab\ud800cd"}}})",
        PAGE);
    bridge->receive(R"({"token":")" + token + R"(","id":2,"cmd":"save_preset","bytes":{"0":1}})", PAGE);
    bridge->receive(R"({"token":")" + token + R"(","id":3,"cmd":"save_preset","bytes":5})", PAGE);
    ASSERT_TRUE(pump_until([&] { return delivered.size() == 3; }));
    EXPECT_EQ((*answer_of(1))["value"], (Json{{"ran", "save_config"}}));
    ASSERT_EQ(recording.calls().size(), 1u);
    EXPECT_EQ(recording.calls()[0].args, Json::array({{{"savedUsername",
                                                        "ab\xEF\xBF\xBD"
                                                        "cd"}}}));
    for (const std::uint64_t id : {2, 3})
        EXPECT_EQ((*answer_of(id))["error"], "invalid invocation: the bytes payload is malformed") << id;
}

// The rows are the window's capability: the permissions they name, each once
// and in order, are what the context grants, and each key is served once.
TEST(FacilityRows, NameTheWindowsGrantsAndServeEachKeyOnce) {
    EXPECT_EQ(facility_permissions(), std::vector<std::string_view>(WINDOW_GRANTS.begin(), WINDOW_GRANTS.end()));
    std::set<std::string_view> keys;
    for (const FacilityRow& row : facility_rows()) EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_EQ(keys, (std::set<std::string_view>{"event|listen", "event|unlisten", "window|minimize", "window|close",
                                                "dialog|message", "opener|open"}));
}

TEST_F(BridgeTest, FacilityCommandsAreCheckedAndOnlyThePagesOnesRun) {
    struct Case {
        std::string key;
        Json args;
        std::string error;  // empty: answered null
    };
    const std::vector<Case> cases = {
        {"window|start_dragging", Json::object(), "Command window|start_dragging not allowed"},
        {"window|hide", Json::object(), "Command window|hide not allowed"},
        {"dialog|open", Json::object(), "Command dialog|open not allowed"},
        {"opener|spawn", {{"program", "/bin/sh"}}, "Command opener|spawn not allowed"},
        {"nosuch|thing", Json::object(), "Command nosuch|thing not allowed"},
        {"app|version", Json::object(), "Command app|version not supported"},
        {"window|minimize", Json::object(), ""},
        {"opener|open", {{"path", "https://example.org/x"}}, ""},
        {"opener|open", {{"path", "file:///etc/passwd"}}, "Not allowed to open path file:///etc/passwd"},
        {"opener|open",
         {{"path", 5}},
         "invalid args `path` for command `opener|open`: invalid type: integer `5`, "
         "expected a string"},
        {"dialog|message", Json::object(),
         "invalid args `message` for command `dialog|message`: command dialog|message missing required key message"},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) send(id++, c.key, c.args);
    ASSERT_TRUE(pump_until([&] { return delivered.size() == cases.size(); }));
    id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " " + c.args.dump());
        const Json* reply = answer_of(id++);
        ASSERT_NE(reply, nullptr);
        if (c.error.empty())
            EXPECT_EQ((*reply)["kind"], "answer");
        else
            EXPECT_EQ((*reply)["error"], c.error);
    }
    EXPECT_EQ(minimized, 1);
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/x"});
    EXPECT_EQ(closed, 0);
}

TEST_F(BridgeTest, OpenerRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.org", true},
        {"http://a.b", true},
        {"mailto:me@x", true},
        {"tel:12", true},
        {"https://a", false},
        {"https://", false},
        {"https://-x.org", false},
        {"tel:1\nx", false},
        {"ftp://x.org", false},
        {"HTTPS://x.org", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"/usr/bin/x", false},
        {"file:///x", false},
        {"mailto:", false},
        {"https://_x", true},
    };
    for (const auto& [target, allowed] : cases) EXPECT_EQ(opener_allows(target), allowed) << target;
}

TEST_F(BridgeTest, MessageBoxShowsPlainTextAndAnswersWhenClosed) {
    send(1, "dialog|message", {{"message", "<b>Source directory: \"/x\" is not valid.</b>"}});
    pump();
    ASSERT_EQ(messages, std::vector<std::string>{"<b>Source directory: \"/x\" is not valid.</b>"});
    EXPECT_EQ(answer_of(1), nullptr);
    close_message();
    ASSERT_TRUE(pump_until([&] { return answer_of(1) != nullptr; }));
    EXPECT_EQ((*answer_of(1))["value"], nullptr);
}

TEST_F(BridgeTest, CloseAnswersAndClosesTheWindow) {
    send(1, "window|close");
    EXPECT_EQ(closed, 1);
    ASSERT_TRUE(pump_until([&] { return answer_of(1) != nullptr; }));
}

TEST_F(BridgeTest, TitleBarDragNeedsTheToken) {
    bridge->receive(Json{{"token", TOKEN}, {"drag", true}}.dump(), PAGE);
    bridge->receive(Json{{"token", "x"}, {"drag", true}}.dump(), PAGE);
    EXPECT_EQ(drags, 1);
}

// A text to tell is no command of the capability: it needs the token and the
// app's page, is told as it stands, and is answered nothing.
TEST_F(BridgeTest, AnAnnouncementIsToldOnlyFromThePageWithTheTokenAndOnlyAsAText) {
    const struct {
        Json message;
        std::string_view uri;
        std::vector<std::string> told;
    } cases[] = {
        {{{"token", TOKEN}, {"announce", "Settings saved."}}, PAGE, {"Settings saved."}},
        {{{"token", TOKEN}, {"announce", "<b>1 file(s)</b> \"x\""}}, PAGE, {"<b>1 file(s)</b> \"x\""}},
        {{{"token", TOKEN}, {"announce", ""}}, PAGE, {""}},
        {{{"token", "x"}, {"announce", "Settings saved."}}, PAGE, {}},
        {{{"announce", "Settings saved."}}, PAGE, {}},
        {{{"token", TOKEN}, {"announce", "Settings saved."}}, "https://evil.example/", {}},
        {{{"token", TOKEN}, {"announce", 5}}, PAGE, {}},
        {{{"token", TOKEN}, {"announce", {"Settings saved."}}}, PAGE, {}},
        {{{"token", TOKEN}, {"announce", nullptr}}, PAGE, {}},
    };
    for (const auto& c : cases) {
        announced.clear();
        bridge->receive(c.message.dump(), c.uri);
        pump();
        EXPECT_EQ(announced, c.told) << c.message.dump();
        EXPECT_TRUE(delivered.empty()) << c.message.dump();
    }
}

TEST_F(BridgeTest, AWorkersEventsReachTheListenerInOrderBeforeTheAnswer) {
    constexpr int EVENTS = 200;
    recording.overrides["start_full_scan"] = [](const AppHandle& app, const Arguments&) -> Json {
        for (int i = 1; i <= EVENTS; ++i) (void)app.emit("scan-progress", {{"current", i}, {"done", i == EVENTS}});
        return nullptr;
    };
    send(1, "event|listen", {{"event", "scan-progress"}, {"handler", 41}});
    send(2, "event|listen", {{"event", "repair-progress"}, {"handler", 42}});
    ASSERT_TRUE(pump_until([&] { return delivered.size() == 2; }));
    const Json listener = (*answer_of(1))["value"];
    ASSERT_TRUE(listener.is_number_unsigned());
    send(3, "start_full_scan");
    ASSERT_TRUE(pump_until([&] { return answer_of(3) != nullptr; }));
    std::vector<Json> events;
    std::size_t answer_at = 0;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        if (delivered[i]["kind"] == "event") events.push_back(delivered[i]);
        if (&delivered[i] == answer_of(3)) answer_at = i;
    }
    ASSERT_EQ(events.size(), static_cast<std::size_t>(EVENTS));
    for (int i = 0; i < EVENTS; ++i) {
        EXPECT_EQ(events[i]["payload"]["current"], i + 1);
        EXPECT_EQ(events[i]["handler"], 41);
        EXPECT_EQ(events[i]["id"], listener);
        EXPECT_EQ(events[i]["event"], "scan-progress");
    }
    EXPECT_EQ(answer_at, delivered.size() - 1);
    EXPECT_EQ((*answer_of(3))["value"], nullptr);

    // After unlisten nothing more reaches the page for that event.
    send(4, "event|unlisten", {{"event", "scan-progress"}, {"eventId", listener}});
    ASSERT_TRUE(pump_until([&] { return answer_of(4) != nullptr; }));
    send(5, "start_full_scan");
    ASSERT_TRUE(pump_until([&] { return answer_of(5) != nullptr; }));
    std::size_t count = 0;
    for (const auto& item : delivered) count += item["kind"] == "event";
    EXPECT_EQ(count, static_cast<std::size_t>(EVENTS));
}

TEST_F(BridgeTest, AFloodOfPayloadsReachesThePageInSeveralOrderedSlices) {
    // About 1.2 MB of payloads queued faster than the page takes them: one
    // batch would hold the main loop, so they go over in slices of bounded
    // size, still in order and still before the answer.
    constexpr int EVENTS = 2000;
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(EVENTS));
    batch_sizes.clear();
    send(2, "start_full_scan");
    ASSERT_TRUE(pump_until([&] { return answer_of(2) != nullptr; }));

    EXPECT_GE(batch_sizes.size(), 4u);
    // The slice budget counts the payloads; each item's envelope comes on top.
    for (const std::size_t size : batch_sizes) EXPECT_LE(size, 320u * 1024);
    expect_every_payload_in_order_then_the_answer(EVENTS, 2);
}

TEST_F(BridgeTest, TheNextSliceWaitsUntilThePageHasTakenTheLastOne) {
    constexpr int EVENTS = 2000;
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(EVENTS));
    hold_batches = true;
    batch_sizes.clear();
    send(2, "start_full_scan");
    // Whatever the loop runs meanwhile, one batch is out until the page takes it.
    std::size_t slices = 0;
    while (answer_of(2) == nullptr) {
        ASSERT_TRUE(pump_until([&] { return batch_sizes.size() > slices; })) << "no slice after " << slices;
        ++slices;
        pump_until([] { return false; }, 100ms);  // whatever else the loop has queued meanwhile
        ASSERT_EQ(batch_sizes.size(), slices) << "a slice went out before the page took the last one";
        ASSERT_EQ(untaken.size(), 1u);
        take_held_batch();
    }
    EXPECT_GE(slices, 4u);
    expect_every_payload_in_order_then_the_answer(EVENTS, 2);
}

TEST_F(BridgeTest, SlicesGrowWhenThePageSaysItTookThemFast) {
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(2000));
    const auto sizes = held_slice_sizes(1.0);
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_GT(sizes.back(), 150u * 1024) << "from " << sizes.front();
}

TEST_F(BridgeTest, SlicesShrinkWhenThePageHoldsThemWithoutSayingWhy) {
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(2000));
    const auto sizes = held_slice_sizes(-1);
    ASSERT_EQ(sizes.size(), 5u);
    // Slices start at 32 KiB of payloads.
    EXPECT_LT(sizes.back(), 32u * 1024);
}

TEST_F(BridgeTest, AShortAnswerOvertakesAnotherOperationsPayloadsButNeverItsOwn) {
    // While a flood waits in the queue, an answer that has no payloads queued
    // goes with the next slice; one whose own payload is still queued follows
    // it. Every payload keeps its place, and the flood's answer still comes
    // after its final payload.
    constexpr int EVENTS = 2000;
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(EVENTS));
    std::atomic<bool> emitted{false};
    auto flood = recording.overrides["start_full_scan"];
    recording.overrides["start_full_scan"] = [flood, &emitted](const AppHandle& app, const Arguments& args) {
        Json answer = flood(app, args);
        emitted = true;
        return answer;
    };
    recording.overrides["is_client_ready"] = [](const AppHandle& app, const Arguments&) -> Json {
        (void)app.emit("scan-progress", {{"current", 0}, {"own", true}});
        return true;
    };
    hold_batches = true;
    send(2, "start_full_scan");
    ASSERT_TRUE(pump_until([&] { return !untaken.empty() && emitted.load(); }));
    pump_until([] { return false; }, 50ms);  // the flood's answer reaches the queue
    send(3, "get_config");
    send(4, "is_client_ready");
    while (!answer_of(2) || !answer_of(4)) {
        ASSERT_EQ(untaken.size(), 1u);
        const std::size_t before = delivered.size();
        take_held_batch();
        ASSERT_TRUE(pump_until([&] { return delivered.size() > before; }));
    }
    std::map<std::string, std::size_t> at;  // what -> index in `delivered`
    int expected = 1;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const Json& item = delivered[i];
        if (item["kind"] != "event") {
            at["answer " + item["id"].dump()] = i;
        } else if (item["payload"].contains("own")) {
            EXPECT_EQ(expected, EVENTS + 1) << "a later payload went before earlier ones";
            at["own payload"] = i;
        } else {
            EXPECT_EQ(item["payload"]["current"], expected++);
            if (item["payload"]["current"] == EVENTS) at["final payload"] = i;
        }
    }
    ASSERT_EQ(expected, EVENTS + 1);
    ASSERT_EQ(at.size(), 6u);  // answers 1 to 4, the final and the own payload
    EXPECT_LT(at["answer 3"], at["final payload"]);
    EXPECT_GT(at["answer 2"], at["final payload"]);
    EXPECT_GT(at["answer 4"], at["own payload"]);
    EXPECT_EQ((*answer_of(4))["value"], true);
}

TEST_F(BridgeTest, TwoTasksOnTwoWorkersKeepEachOnesOrder) {
    for (const std::string command : {"start_repair", "start_move_directory"}) {
        const std::string event = command == "start_repair" ? "repair-progress" : "move-progress";
        recording.overrides[command] = [event](const AppHandle& app, const Arguments&) -> Json {
            for (int i = 0; i < 100; ++i) (void)app.emit(event, {{"current", i}, {"done", i == 99}});
            return nullptr;
        };
    }
    send(1, "event|listen", {{"event", "repair-progress"}, {"handler", 1}});
    send(2, "event|listen", {{"event", "move-progress"}, {"handler", 2}});
    send(3, "start_repair", {{"filesToRepair", Json::array()}});
    send(4, "start_move_directory", {{"newDir", "/n"}});
    ASSERT_TRUE(pump_until([&] { return answer_of(3) && answer_of(4); }));
    std::map<int, int> next;  // handler -> next expected current
    for (const auto& item : delivered) {
        if (item["kind"] == "event") {
            const int handler = item["handler"];
            EXPECT_EQ(item["payload"]["current"], next[handler]++);
        } else if (item["id"] == 3) {
            EXPECT_EQ(next[1], 100);
        } else if (item["id"] == 4) {
            EXPECT_EQ(next[2], 100);
        }
    }
}

TEST_F(BridgeTest, APageLoadedAfreshDuringAFloodGetsTheRestInOrderAndNothingOwedToTheOldOne) {
    // The old page dies holding a batch it never reports taken; the scan goes
    // on. The new page numbers its invocations from 1 again and has a secret
    // of its own.
    constexpr int EVENTS = 2000;
    constexpr std::string_view NEW_TOKEN = "fedcba9876543210fedcba9876543210";
    ASSERT_NO_FATAL_FAILURE(listen_to_a_flooding_scan(EVENTS));
    hold_batches = true;
    send(2, "start_full_scan");
    ASSERT_TRUE(pump_until([&] { return untaken.size() == 1; }));
    auto old_page_taken = std::move(untaken.back());
    untaken.clear();
    const std::size_t old_items = delivered.size();

    bridge->new_page(std::string(NEW_TOKEN));
    bridge->receive(message(1, "event|listen", {{"event", "scan-progress"}, {"handler", 9}}, NEW_TOKEN), PAGE);
    bridge->receive(message(2, "get_config", Json::object(), NEW_TOKEN), PAGE);
    bridge->receive(message(3, "get_config"), PAGE);  // the old secret
    ASSERT_TRUE(pump_until([&] { return untaken.size() == 1; })) << "nothing reached the new page";
    // A late word from the old page does not let a second batch out.
    old_page_taken(-1);
    pump_until([] { return false; }, 50ms);
    ASSERT_EQ(untaken.size(), 1u);
    hold_batches = false;
    take_held_batch();
    ASSERT_TRUE(pump_until([&] {
        return !delivered.empty() && delivered.back()["kind"] == "event" && delivered.back()["payload"]["done"] == true;
    }));
    pump_until([] { return false; }, 50ms);  // the scan's answer, which must not come

    std::vector<Json> answers;
    int previous = 0;
    for (std::size_t i = old_items; i < delivered.size(); ++i) {
        const Json& item = delivered[i];
        if (item["kind"] != "event") {
            answers.push_back(item);
            continue;
        }
        EXPECT_EQ(item["handler"], 9);
        const int current = item["payload"]["current"];
        if (previous != 0) {
            EXPECT_EQ(current, previous + 1) << "a payload was lost or went out of order";
        }
        previous = current;
    }
    EXPECT_EQ(previous, EVENTS);
    ASSERT_EQ(answers.size(), 2u);  // the new listen and get_config; not the old scan's, nor the old secret's
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[1]["id"], 2);
    EXPECT_EQ(answers[1]["value"], (Json{{"ran", "get_config"}}));
}

TEST_F(BridgeTest, APageLoadedAfreshFollowsTheOperationStillRunningAndGetsItsEndOnce) {
    // An install sends an item's error and a progress payload, then waits
    // until the test lets it end; the old page dies meanwhile. Whether the
    // install ends before or after the new page listens, the new page gets
    // its final payload exactly once; an operation that already ended, or
    // whose arguments were refused, is not followed.
    constexpr std::string_view NEW_TOKEN = "fedcba9876543210fedcba9876543210";
    for (const bool ends_before_listening : {true, false}) {
        SCOPED_TRACE(ends_before_listening ? "ends before the new page listens" : "ends after");
        delivered.clear();
        bridge.emplace(std::string(TOKEN), "app://localhost/", BridgeHooks(*bridge_hooks), *dispatcher);
        AppHandle handle = app.handle();
        handle.emit = bridge->event_sink();
        bridge->set_app(std::move(handle));

        std::mutex gate_mutex;
        std::condition_variable gate_changed;
        bool reported = false, may_end = false, ended = false;
        recording.overrides["start_install_from_swg"] = [&](const AppHandle& app, const Arguments&) -> Json {
            (void)app.emit("install-progress", {{"done", false}, {"current", 0}, {"error", "Failed to copy a"}});
            (void)app.emit("install-progress", {{"done", false}, {"current", 1}, {"phase", "copying"}});
            std::unique_lock lock(gate_mutex);
            reported = true;
            gate_changed.notify_all();
            gate_changed.wait(lock, [&] { return may_end; });
            (void)app.emit("install-progress", {{"done", true}, {"current", 2}, {"phase", "done"}});
            ended = true;
            gate_changed.notify_all();
            return nullptr;
        };
        send(1, "event|listen", {{"event", "scan-progress"}, {"handler", 1}});
        send(2, "start_full_scan");                                  // ends at once, before the page is lost
        send(3, "start_repair", {{"filesToRepair", "not a list"}});  // refused
        send(4, "start_install_from_swg", {{"sourceDir", "/old"}, {"destDir", "/new"}});
        ASSERT_TRUE(pump_until([&] { return answer_of(2) && answer_of(3); }));
        {
            std::unique_lock lock(gate_mutex);
            ASSERT_TRUE(gate_changed.wait_for(lock, 5s, [&] { return reported; }));
        }
        const auto end_install = [&] {
            std::unique_lock lock(gate_mutex);
            may_end = true;
            gate_changed.notify_all();
            ASSERT_TRUE(gate_changed.wait_for(lock, 5s, [&] { return ended; }));
        };

        const Json running = bridge->new_page(std::string(NEW_TOKEN));
        EXPECT_EQ(running, (Json::array({{{"command", "start_install_from_swg"},
                                          {"args", {{"sourceDir", "/old"}, {"destDir", "/new"}}},
                                          {"event", "install-progress"},
                                          {"payload", {{"done", false}, {"current", 1}, {"phase", "copying"}}},
                                          {"failed", 1},
                                          {"flagged", Json::array()}}})));
        pump();
        const std::size_t old_items = delivered.size();
        if (ends_before_listening) {
            end_install();
            pump_until([] { return false; }, 50ms);
        }
        bridge->receive(message(1, "event|listen", {{"event", "install-progress"}, {"handler", 5}}, NEW_TOKEN), PAGE);
        if (!ends_before_listening) end_install();
        ASSERT_TRUE(pump_until([&] {
            for (std::size_t i = old_items; i < delivered.size(); ++i)
                if (delivered[i]["kind"] == "event" && delivered[i]["payload"]["done"] == true) return true;
            return false;
        })) << "the new page never got the install's end";
        pump_until([] { return false; }, 100ms);
        int finals = 0;
        for (std::size_t i = old_items; i < delivered.size(); ++i) {
            const Json& item = delivered[i];
            if (item["kind"] != "event") continue;
            EXPECT_EQ(item["handler"], 5);
            if (item["payload"]["done"] == true) {
                ++finals;
                EXPECT_EQ(item["payload"]["phase"], "done");
            }
        }
        EXPECT_EQ(finals, 1);
        // Once ended and seen, a page after that one follows nothing.
        EXPECT_EQ(bridge->new_page(std::nullopt), Json::array());
    }
}

// Whichever way an operation ends, a page loaded afresh while it ran (here
// while its task still waited for a worker) gets its end once, as an event
// after that page's own listener, whether the end came before the page
// listened or after.
TEST_F(BridgeTest, APageLoadedAfreshGetsTheEndOnceWhicheverWayTheOperationEnds) {
    constexpr std::string_view NEW_TOKEN = "fedcba9876543210fedcba9876543210";
    const Json progress{{"current", 0}, {"done", false}, {"total", 1}};
    struct Case {
        const char* name;
        Json args;
        std::function<Json(const AppHandle&)> body;
        std::string error;  // the end's; empty: the body's own end, without one
    };
    const std::vector<Case> cases = {
        {"its own end, then a second",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& handle) -> Json {
             (void)handle.emit("repair-progress", progress);
             (void)handle.emit("repair-progress", {{"current", 1}, {"done", true}, {"total", 1}});
             (void)handle.emit("repair-progress", {{"done", true}, {"error", "a second end"}});
             return nullptr;
         },
         ""},
        {"no end",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& handle) -> Json {
             (void)handle.emit("repair-progress", progress);
             return nullptr;
         },
         "The operation ended without reporting its result."},
        {"thrown",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& handle) -> Json {
             (void)handle.emit("repair-progress", progress);
             throw std::runtime_error("disk gone");
         },
         "The operation failed: disk gone"},
        {"arguments refused",
         {{"filesToRepair", "not a list"}},
         nullptr,
         "The operation ended without reporting its result."},
    };
    for (const Case& c : cases) {
        for (const bool listens_first : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (listens_first ? ", the page listens first" : ", it ends first"));
            delivered.clear();
            if (c.body)
                recording.overrides["start_repair"] = [&](const AppHandle& handle, const Arguments&) {
                    return c.body(handle);
                };
            HeldTasks held;
            auto made = Dispatcher::create(recording.commands(), held.starter(), app.cancel);
            ASSERT_TRUE(made) << made.error();
            Bridge page(std::string(TOKEN), "app://localhost/", BridgeHooks(*bridge_hooks), *made);
            AppHandle handle = app.handle();
            handle.emit = page.event_sink();
            page.set_app(std::move(handle));

            page.receive(message(1, "start_repair", c.args), PAGE);
            const Json running = page.new_page(std::string(NEW_TOKEN));
            ASSERT_EQ(running.size(), 1u);
            EXPECT_EQ(running[0]["payload"], nullptr);
            const auto listen = [&] {
                page.receive(message(1, "event|listen", {{"event", "repair-progress"}, {"handler", 5}}, NEW_TOKEN),
                             PAGE);
            };
            if (listens_first) listen();
            pump();
            held.run_all();
            pump();
            if (!listens_first) listen();
            const auto finals = [&] {
                int count = 0;
                for (const Json& item : delivered) count += item["kind"] == "event" && item["payload"]["done"] == true;
                return count;
            };
            ASSERT_TRUE(pump_until([&] { return finals() > 0; })) << "the new page never got the end";
            pump_until([] { return false; }, 50ms);
            EXPECT_EQ(finals(), 1);
            ASSERT_FALSE(delivered.empty());
            EXPECT_NE(delivered.front()["kind"], "event") << "an event came before the page's listener";
            const Json& end = delivered.back();
            EXPECT_EQ(end["handler"], 5);
            EXPECT_EQ(end["payload"]["done"], true);
            EXPECT_EQ(end["payload"].value("error", ""), c.error);
            // The old page's answer goes with it: the only answer is the listener's.
            int answers = 0;
            for (const Json& item : delivered) answers += item["kind"] != "event";
            EXPECT_EQ(answers, 1);
            EXPECT_EQ(page.new_page(std::nullopt), Json::array());
        }
    }
}

TEST_F(BridgeTest, InvocationsArrivingWhileAPickerIsOpenWaitAndAreServedInOrder) {
    bool cancel_seen_during_pick = true;
    recording.overrides["select_install_source_directory"] = [&](const AppHandle&, const Arguments&) -> Json {
        // The dialog's nested loop delivers the page's further messages here.
        send(2, "cancel_operation");
        send(3, "get_config");
        send(4, "window|minimize");
        cancel_seen_during_pick = app.cancel.load();
        EXPECT_EQ(minimized, 0);
        EXPECT_EQ(recording.calls().size(), 1u);
        return "/picked";
    };
    send(1, "select_install_source_directory");
    EXPECT_FALSE(cancel_seen_during_pick);
    EXPECT_TRUE(app.cancel.load());
    EXPECT_EQ(minimized, 1);
    ASSERT_TRUE(pump_until([&] { return delivered.size() == 4; }));
    std::vector<std::uint64_t> order;
    order.reserve(delivered.size());
    for (const auto& item : delivered) order.push_back(item["id"]);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ((*answer_of(1))["value"], "/picked");
    EXPECT_EQ((*answer_of(2))["value"], nullptr);
}

}  // namespace
}  // namespace halvorn::test

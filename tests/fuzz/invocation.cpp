// The page's messages are outside input: a compromised or buggy page can send
// anything. Each line of the input is one message to the bridge, which checks
// it, decodes the invocation (name and JSON arguments) and hands it to the
// dispatcher with recording bodies. Every accepted invocation is answered
// exactly once, and everything sent to the page is valid JSON.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.hpp"
#include "shell/bridge.hpp"
#include "shell/recording_bodies.hpp"

using namespace halvorn;

namespace {

constexpr std::string_view TOKEN = "3f1c-fuzz-token";
constexpr std::string_view PAGE = "app://localhost/index.html";

// The id the bridge must answer: a message with the run's token, no drag
// request and a plain non-negative integer id.
std::optional<std::uint64_t> answered_id(std::string_view message) {
    // Read as strictly as the bridge reads it (a NUL byte, nesting too deep).
    const auto read = parse_json_document(message);
    if (!read) return std::nullopt;
    const Json& json = *read;
    if (!json.is_object() || json.value("token", Json()) != Json(TOKEN) || json.contains("drag")) return std::nullopt;
    const auto id = json.find("id");
    if (id == json.end() || !id->is_number_unsigned()) return std::nullopt;
    return id->get<std::uint64_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    test::RecordingBodies recording;
    // Bodies that fail must cost only their own invocation.
    recording.overrides["get_presets"] = [](const AppHandle&, const Arguments&) -> Json {
        throw std::runtime_error("preset folder gone");
    };
    recording.overrides["start_full_scan"] = [](const AppHandle&, const Arguments&) -> Json {
        throw std::runtime_error("scan failed");
    };
    test::HeldTasks tasks;
    std::atomic<bool> cancel{false};
    auto dispatcher = Dispatcher::create(recording.commands(), tasks.starter(), cancel);
    if (!dispatcher) std::abort();

    std::deque<std::function<void()>> loop;
    std::vector<std::function<void()>> message_boxes;
    std::map<std::uint64_t, std::size_t> replies;
    BridgeHooks hooks;
    hooks.post_to_main = [&](std::function<void()> work) { loop.push_back(std::move(work)); };
    hooks.deliver = [&](const std::string& batch, const std::function<void(double)>& taken) {
        const Json items = Json::parse(batch, nullptr, false);
        if (!items.is_array() || items.empty()) std::abort();
        for (const Json& item : items) {
            if (!item.is_object() || !item.contains("kind") || !item.contains("id")) std::abort();
            if (item["kind"] != "event") ++replies[item["id"].get<std::uint64_t>()];
        }
        taken(-1);
    };
    hooks.check = [](std::string_view key) {
        return key.find('|') == std::string_view::npos ? Access::dispatcher : Access::allowed;
    };
    hooks.minimize = [] {};
    hooks.close = [] {};
    hooks.show_message = [&](const std::string&, std::function<void()> closed) {
        message_boxes.push_back(std::move(closed));
    };
    hooks.open = [](const std::string& target) -> Result<> {
        if (target.size() % 2) return fail("no handler for " + target);
        return {};
    };
    hooks.start_drag = [] {};

    std::map<std::uint64_t, std::size_t> expected;
    std::size_t messages = 0;
    {
        Bridge bridge(std::string(TOKEN), "app://localhost/", std::move(hooks), *dispatcher);
        AppHandle app;
        app.emit = bridge.event_sink();
        bridge.set_app(app);

        std::size_t at = 0;
        while (at <= input.size()) {
            std::size_t end = input.find('\n', at);
            if (end == std::string_view::npos) end = input.size();
            const std::string_view message = input.substr(at, end - at);
            at = end + 1;
            ++messages;
            if (const auto id = answered_id(message)) ++expected[*id];
            bridge.receive(message, PAGE);
            tasks.run_all();
            while (!loop.empty()) {
                auto work = std::move(loop.front());
                loop.pop_front();
                work();
            }
        }
        for (auto& close : message_boxes) close();
        bridge.flush();
    }

    std::size_t total = 0;
    for (const auto& [id, n] : replies) total += n;
    if (total > messages) std::abort();
    for (const auto& [id, n] : expected)
        if (replies[id] < n) std::abort();
    return 0;
}

#pragma once
// An application handle for tests: a temporary application data folder, an
// event recorder, a scripted folder picker and recording system services.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "support/temp_dir.hpp"

namespace halvorn::test {

struct RecordedEvent {
    std::string name;
    Json payload;
};

// Records every payload in order. `on_event` runs after payload N (from 1) is
// recorded, for deterministic fault injection (cancel, swap a file, ...).
class EventRecorder {
public:
    Result<> record(std::string_view name, const Json& payload);
    std::vector<RecordedEvent> events() const;
    std::vector<Json> payloads(std::string_view name) const;
    void on_event(std::size_t n, std::function<void()> action);
    void fail_emits(bool fail) { fail_ = fail; }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> events_;
    std::vector<std::pair<std::size_t, std::function<void()>>> actions_;
    std::atomic<bool> fail_{false};
};

struct StartedProgram {
    fs::path program;
    fs::path working_dir;
};

class TestApp {
public:
    TestApp();

    // A handle that records into this object; copy it freely while this lives.
    AppHandle handle() const;

    fs::path data_dir() const { return data_.path() / "appdata" / "com.swghalvorn.launcher"; }
    fs::path config_file() const { return data_dir() / "launcher-config.json"; }

    EventRecorder events;
    // The long operations' cancel flag for this app, which the patch tests'
    // options and the dispatcher's `cancel_operation` are handed.
    std::atomic<bool> cancel{false};
    Endpoint endpoint;  // defaults to the shipped values; tests point it at loopback
    // Sends the patch server's requests to a loopback port. Every read waits at
    // most `timeout`, so a stalled server fails a test in seconds, while a
    // loaded machine's scheduling is never taken for a stall. Call it before
    // handle().
    void use_patch_server(std::uint16_t port, milliseconds timeout = milliseconds{10000});
    bool no_app_data_dir = false;

    // Answers of the folder picker, one per call; nothing once they run out.
    std::deque<std::optional<fs::path>> picks;
    int pick_calls = 0;

    std::vector<StartedProgram> started;
    std::vector<StartedProgram> setups;
    std::vector<std::string> opened;
    // When set, the next starts or opens fail with this text.
    std::optional<std::string> start_error, setup_error, open_error;
    std::uint64_t clock_ms = 1700000000000ULL;

private:
    TempDir data_;
    mutable std::mutex mutex_;
};

}  // namespace halvorn::test

/*
 * EventRecorder stores emitted events under a mutex and runs scheduled actions once a chosen count
 * is reached. TestApp turns its public fields into an AppHandle whose callbacks record into this
 * object and read from it. Tests set fields such as picks, the error texts and endpoint, then call
 * handle(). The callbacks capture a pointer to this TestApp, so it must outlive every copy of the
 * handle.
 */
#include "support/test_app.hpp"

namespace halvorn::test {

Result<> EventRecorder::record(std::string_view name, const Json& payload) {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(name), payload});
        // Actions are collected under the lock but run after it is released, so an action may emit
        // again or call events() without deadlock. Only equality is checked: on_event(3, f) runs f
        // right after the third event, and an action registered for a count already passed never
        // runs.
        for (auto& [n, action] : actions_)
            if (n == events_.size()) due.push_back(action);
    }
    for (auto& action : due) action();
    // The event is recorded even when delivery is set to fail, so a test still sees what was
    // attempted.
    if (fail_) return fail("event delivery failed");
    return {};
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Json> EventRecorder::payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e.payload);
    return out;
}

void EventRecorder::on_event(std::size_t n, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    actions_.emplace_back(n, std::move(action));
}

TestApp::TestApp() = default;

void TestApp::use_patch_server(std::uint16_t port, milliseconds timeout) {
    endpoint.host = "127.0.0.1";
    endpoint.patch_port = port;
    endpoint.version_timeout = endpoint.manifest_timeout = endpoint.download_timeout = timeout;
    // The shipped margin of the whole request over its receive time-out.
    endpoint.version_deadline = timeout + (Endpoint{}.version_deadline - Endpoint{}.version_timeout);
    endpoint.connect_timeout = milliseconds{2000};
}

AppHandle TestApp::handle() const {
    // The const_cast lets the callbacks change the recording fields from a const handle() call.
    auto* self = const_cast<TestApp*>(this);
    AppHandle app;
    app.app_data_dir = [self]() -> std::optional<fs::path> {
        if (self->no_app_data_dir) return std::nullopt;
        return self->data_dir();
    };
    app.emit = [self](std::string_view name, const Json& payload) { return self->events.record(name, payload); };
    app.pick_folder = [self]() -> std::optional<fs::path> {
        std::lock_guard lock(self->mutex_);
        ++self->pick_calls;
        if (self->picks.empty()) return std::nullopt;
        auto answer = self->picks.front();
        self->picks.pop_front();
        return answer;
    };
    app.system.start_program = [self](const fs::path& program, const fs::path& dir) -> Result<> {
        std::lock_guard lock(self->mutex_);
        // The error text stays set, so every later start fails too until the test clears it.
        if (self->start_error) return fail(*self->start_error);
        self->started.push_back({program, dir});
        return {};
    };
    app.system.start_setup = [self](const fs::path& program, const fs::path& dir) -> Result<> {
        std::lock_guard lock(self->mutex_);
        if (self->setup_error) return fail(*self->setup_error);
        self->setups.push_back({program, dir});
        return {};
    };
    app.system.open_with_default = [self](const std::string& target) -> Result<> {
        std::lock_guard lock(self->mutex_);
        if (self->open_error) return fail(*self->open_error);
        self->opened.push_back(target);
        return {};
    };
    // clock_ms is read on each call, so a test can move time after taking the handle.
    app.system.now_ms = [self]() { return self->clock_ms; };
    // The endpoint is copied at this point, so changes made after handle() are not seen by the
    // handle.
    app.endpoint = endpoint;
    return app;
}

}  // namespace halvorn::test

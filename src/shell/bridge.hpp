#pragma once
// The shell's side of the page bridge, free of any window toolkit: it takes
// each message the page-message reader lets through, routes launcher commands
// to the dispatcher and the shell's own facility commands to their rows, holds
// invocations that arrive while one is being served (a folder dialog's nested
// loop), and puts answers and events into the outbox, whose pump hands them to
// the page in batches.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/dispatcher.hpp"
#include "shell/outbox.hpp"
#include "shell/page_message.hpp"

namespace halvorn {

// What the permission authority says about a command key from the app's own
// page in the window `main`.
enum class Access : std::uint8_t { dispatcher, allowed, refused };

struct BridgeHooks {
    // Thread-safe: runs `work` on the main loop soon, never inside the call.
    std::function<void(std::function<void()> work)> post_to_main;
    // Main thread: hands one batch (a JSON array as text) to the page's script
    // and calls `taken`, on the main thread, once the page has handled it (or
    // could not); the next batch waits for that. `page_ms` is the time the page
    // says it spent on the batch, negative when it did not say (the time since
    // the hand-over counts then): a page may hold a batch while it paints.
    std::function<void(const std::string& batch, std::function<void(double page_ms)> taken)> deliver;
    std::function<Access(std::string_view command_key)> check;
    std::function<void()> minimize;
    std::function<void()> close;
    // Shows a message box with plain text; `closed` runs when it has closed.
    std::function<void(const std::string& text, std::function<void()> closed)> show_message;
    // Opens an address with the system's default handler.
    std::function<Result<>(const std::string& target)> open;
    std::function<void()> start_drag;
    // Tells a screen reader a text the page shows, wherever the focus is.
    std::function<void(const std::string& text)> announce;
};

// The link opener's rule: "mailto:", "tel:", "http://" or "https://", then at
// least one letter, digit or underscore, then at least one more character.
bool opener_allows(std::string_view target);

// "Command {key} not allowed" and "Command {key} not supported".
std::string refused_text(std::string_view key);
std::string unsupported_text(std::string_view key);

class Bridge {
public:
    // `token` is the run's secret, known only to the injected script; messages
    // are accepted only while the web view shows a URI under `app_uri_prefix`.
    Bridge(std::string token, std::string app_uri_prefix, BridgeHooks hooks, const Dispatcher& dispatcher);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The window's application handle; its `emit` should be `event_sink()`.
    void set_app(AppHandle app);
    // Puts an event into the queue to the page; callable from any thread.
    EventSink event_sink() const;

    // Main thread: one message from the page's script-message handler, with the
    // URI the web view showed when it arrived. Messages that fail the checks
    // are dropped without an answer.
    void receive(std::string_view message, std::string_view view_uri);

    // Main thread: hands the oldest queued items to the page as one batch,
    // unless the page has not yet taken the batch before it.
    void flush();

    // Main thread: the page is being loaded afresh (its web process ended).
    // Answers owed to the old page are dropped, its listeners forgotten, and
    // the batch it held counts as lost; `token`, when given, is the new
    // page's secret. Answers the long operations still running, which the new
    // page follows (RunningOperations::follow).
    Json new_page(std::optional<std::string> token);

private:
    void serve(PageCall call);
    void serve_one(PageCall& call);
    void serve_facility(const PageCall& call, const ReplyChannel& reply);
    ReplyChannel reply_for(std::uint64_t id, const std::string& command) const;
    // Puts events into the queue as those of invocation `invocation` (0: none).
    EventSink sink_for(std::uint64_t invocation) const;

    std::string token_;
    std::string app_uri_prefix_;
    BridgeHooks hooks_;
    const Dispatcher& dispatcher_;
    std::shared_ptr<BatchPump> pump_;
    std::shared_ptr<const AppHandle> app_;
    std::vector<FacilityCommand> facilities_;

    bool serving_ = false;
    std::deque<PageCall> held_;
};

}  // namespace halvorn

/*
 * Implements the Bridge's work on the main thread: reading each page message, serving calls one at
 * a time, and building the reply channels and event sinks that push into the pump's outbox.
 * receive sorts a message through read_page_message and hands calls to serve. serve queues them in
 * held_ so that a nested loop cannot interleave two commands. serve_one checks access, then sends
 * keys containing "|" to the facility rows and all others to the dispatcher with a handle of their
 * own. new_page drops the held calls and resets the pump for a reloaded page.
 */
#include "shell/bridge.hpp"

#include "shell/bridge_facilities.hpp"
#include "shell/concat.hpp"

namespace halvorn {

std::string refused_text(std::string_view key) { return concat("Command ", key, " not allowed"); }
std::string unsupported_text(std::string_view key) { return concat("Command ", key, " not supported"); }

// The initializers use hooks_ (not the moved-from hooks) and *pump_. This relies on hooks_ and
// pump_ being declared before pump_ and facilities_; reordering the fields would break it.
Bridge::Bridge(std::string token, std::string app_uri_prefix, BridgeHooks hooks, const Dispatcher& dispatcher)
    : token_(std::move(token)),
      app_uri_prefix_(std::move(app_uri_prefix)),
      hooks_(std::move(hooks)),
      dispatcher_(dispatcher),
      pump_(BatchPump::create(hooks_.post_to_main, hooks_.deliver)),
      facilities_(facility_commands(*pump_, hooks_, dispatcher_.running())) {
    // Until set_app is called, the handle carries only an emit that marks events as belonging to
    // no invocation.
    AppHandle initial;
    initial.emit = event_sink();
    app_ = std::make_shared<const AppHandle>(std::move(initial));
}

Bridge::~Bridge() = default;

void Bridge::set_app(AppHandle app) { app_ = std::make_shared<const AppHandle>(std::move(app)); }

EventSink Bridge::event_sink() const { return sink_for(0); }

EventSink Bridge::sink_for(std::uint64_t invocation) const {
    // The outbox is held weakly, so a sink kept by another thread fails with a text once the
    // window is gone, instead of keeping the outbox alive. The payload is encoded when the event
    // is emitted.
    return [weak = std::weak_ptr<Outbox>(pump_->outbox()), invocation, page = pump_->page()](
               std::string_view event, const Json& payload) -> Result<> {
        auto outbox = weak.lock();
        if (!outbox) return fail("the window is gone");
        outbox->push({OutItem::Kind::event, invocation, std::string(event), encode_answer(payload), page});
        return {};
    };
}

ReplyChannel Bridge::reply_for(std::uint64_t id, const std::string& command) const {
    return ReplyChannel(
        [weak = std::weak_ptr<Outbox>(pump_->outbox()), id, page = pump_->page()](Reply reply) {
            // A resolved reply becomes an answer and any other reply a rejection. Once the outbox
            // is gone, the reply is dropped without notice.
            const auto kind = reply.resolved ? OutItem::Kind::answer : OutItem::Kind::rejection;
            if (auto outbox = weak.lock()) outbox->push({kind, id, {}, std::move(reply.json), page});
        },
        command);
}

void Bridge::receive(std::string_view message, std::string_view view_uri) {
    PageMessage read = read_page_message(message, view_uri, app_uri_prefix_, token_);
    switch (read.kind) {
        case PageMessage::Kind::dropped: return;
        case PageMessage::Kind::drag:
            if (hooks_.start_drag) hooks_.start_drag();
            return;
        case PageMessage::Kind::announce:
            if (hooks_.announce) hooks_.announce(read.text);
            return;
        // A malformed call is still answered, as a rejection carrying whatever id and command were
        // read from it.
        case PageMessage::Kind::malformed: return reply_for(read.call.id, read.call.cmd).reject(read.text);
        case PageMessage::Kind::call: return serve(std::move(read.call));
    }
}

void Bridge::serve(PageCall call) {
    // A folder dialog runs a nested main loop inside a command; whatever the page
    // sends meanwhile waits here and is served afterwards, in order.
    held_.push_back(std::move(call));
    // A call arriving during a nested loop is only queued here; the outer loop serves it
    // afterwards. For example, if A opens a dialog and the page sends B and then C, they run after
    // A as B, then C.
    if (serving_) return;
    serving_ = true;
    while (!held_.empty()) {
        PageCall next = std::move(held_.front());
        held_.pop_front();
        serve_one(next);
    }
    serving_ = false;
}

void Bridge::serve_one(PageCall& call) {
    const ReplyChannel reply = reply_for(call.id, call.cmd);
    // Without a check hook, every command is refused.
    const Access access = hooks_.check ? hooks_.check(call.cmd) : Access::refused;
    // Facility keys need Access::allowed exactly. Any other key is rejected only on
    // Access::refused, so both allowed and dispatcher reach the dispatcher.
    if (call.cmd.find('|') != std::string::npos) {
        if (access == Access::allowed)
            serve_facility(call, reply);
        else
            reply.reject(refused_text(call.cmd));
        return;
    }
    if (access == Access::refused) return reply.reject(refused_text(call.cmd));
    // The command's events are marked as its own, so that its answer follows
    // them but need not wait for other operations' payloads.
    auto handle = std::make_shared<AppHandle>(*app_);
    handle->emit = sink_for(call.id);
    Invocation invocation{call.cmd, std::move(call.args), reply, std::move(handle)};
    // A key the dispatcher does not take is answered with "Command {key} not found".
    if (!dispatcher_.dispatch_command(invocation)) invocation.reply.reject(not_found_text(invocation.command));
}

void Bridge::serve_facility(const PageCall& call, const ReplyChannel& reply) {
    for (const auto& facility : facilities_) {
        if (facility.name != call.cmd) continue;
        // The first row with a matching name serves the call, and its failure becomes the
        // rejection. When no row matches, the call is answered as not supported.
        if (auto served = facility.serve(call.args, reply); !served) reply.reject(served.error());
        return;
    }
    reply.reject(unsupported_text(call.cmd));
}

void Bridge::flush() { pump_->flush(); }

Json Bridge::new_page(std::optional<std::string> token) {
    if (token) token_ = std::move(*token);
    // Invocations the old page sent and that still wait go with it.
    held_.clear();
    pump_->new_page();
    return dispatcher_.running().follow();
}

}  // namespace halvorn

#include "shell/bridge.hpp"

#include <algorithm>

#include "shell/concat.hpp"
#include "shell/message_text.hpp"

namespace halvorn {
namespace {

bool same_secret(std::string_view a, std::string_view b) {
    // Compares every byte, so the time taken does not tell how much matched.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<std::uint64_t> unsigned_value(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    if (value.is_number_float()) {
        // The page's numbers arrive as JSON numbers; a whole float is fine.
        const double d = value.get<double>();
        if (d >= 0 && d < 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The facility commands' own arguments, with the dispatcher's wording.
Result<std::string> facility_text(std::string_view command, const Payload& payload, std::string_view key) {
    const Json* object = std::get_if<Json>(&payload);
    if (!object || !object->is_object() || !object->contains(key))
        return fail(concat("invalid args `", key, "` for command `", command, "`: command ", command,
                           " missing required key ", key));
    const Json& value = (*object)[std::string(key)];
    if (!value.is_string())
        return fail(
            concat("invalid args `", key, "` for command `", command, "`: ", kind_mismatch_text(value, ArgKind::text)));
    return value.get<std::string>();
}

Result<std::uint64_t> facility_number(std::string_view command, const Payload& payload, std::string_view key) {
    const Json* object = std::get_if<Json>(&payload);
    if (!object || !object->is_object() || !object->contains(key))
        return fail(concat("invalid args `", key, "` for command `", command, "`: command ", command,
                           " missing required key ", key));
    auto number = unsigned_value((*object)[std::string(key)]);
    if (!number) return fail(concat("invalid args `", key, "` for command `", command, "`: expected a whole number"));
    return *number;
}

}  // namespace

bool opener_allows(std::string_view target) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(prefix)) continue;
        const std::size_t p = prefix.size();
        return p + 1 < target.size() && is_word_byte(target[p]) && target[p + 1] != '\n';
    }
    return false;
}

namespace {
// A slice of payload text is sized so that the page takes it in about
// SLICE_MS, from how fast it took the last ones: long enough to keep the
// overhead per hand-over small, short enough that neither the main loop, nor
// the page's frames, nor an answer waiting for the next slice wait long. One
// item larger than the largest slice still goes alone.
constexpr double SLICE_MS = 5;
constexpr std::size_t SLICE_MIN_BYTES = 8 * 1024;
constexpr std::size_t SLICE_START_BYTES = 32 * 1024;
constexpr std::size_t SLICE_MAX_BYTES = 256 * 1024;
}  // namespace

std::string refused_text(std::string_view key) { return concat("Command ", key, " not allowed"); }
std::string unsupported_text(std::string_view key) { return concat("Command ", key, " not supported"); }

Bridge::Bridge(std::string token, std::string app_uri_prefix, BridgeHooks hooks, const Dispatcher& dispatcher)
    : token_(std::move(token)),
      app_uri_prefix_(std::move(app_uri_prefix)),
      hooks_(std::move(hooks)),
      dispatcher_(dispatcher),
      slice_bytes_(SLICE_START_BYTES) {
    outbox_ = std::make_shared<Outbox>([this] {
        if (hooks_.post_to_main) hooks_.post_to_main([this] { flush(); });
    });
    AppHandle initial;
    initial.emit = event_sink();
    app_ = std::make_shared<const AppHandle>(std::move(initial));
}

Bridge::~Bridge() { outbox_->detach(); }

void Bridge::set_app(AppHandle app) { app_ = std::make_shared<const AppHandle>(std::move(app)); }

EventSink Bridge::event_sink() const { return sink_for(0); }

EventSink Bridge::sink_for(std::uint64_t invocation) const {
    return [weak = std::weak_ptr<Outbox>(outbox_), invocation, page = page_](std::string_view event,
                                                                             const Json& payload) -> Result<> {
        auto outbox = weak.lock();
        if (!outbox) return fail("the window is gone");
        outbox->push({OutItem::Kind::event, invocation, std::string(event), encode_answer(payload), page});
        return {};
    };
}

ReplyChannel Bridge::reply_for(std::uint64_t id, const std::string& command) const {
    return ReplyChannel(
        [weak = std::weak_ptr<Outbox>(outbox_), id, page = page_](Reply reply) {
            const auto kind = reply.resolved ? OutItem::Kind::answer : OutItem::Kind::rejection;
            if (auto outbox = weak.lock()) outbox->push({kind, id, {}, std::move(reply.json), page});
        },
        command);
}

std::optional<Bridge::Call> Bridge::parse(std::string_view message, std::string_view view_uri) {
    if (!view_uri.starts_with(app_uri_prefix_)) return std::nullopt;
    const Json json = Json::parse(with_lone_surrogates_replaced(message), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto token = json.find("token");
    if (token == json.end() || !token->is_string() || !same_secret(token->get_ref<const std::string&>(), token_))
        return std::nullopt;
    if (const auto drag = json.find("drag"); drag != json.end()) {
        if (drag->is_boolean() && drag->get<bool>() && hooks_.start_drag) hooks_.start_drag();
        return std::nullopt;
    }
    const auto id_field = json.find("id");
    const auto id = id_field == json.end() ? std::nullopt : unsigned_value(*id_field);
    if (!id) return std::nullopt;
    const auto cmd = json.find("cmd");
    if (cmd == json.end() || !cmd->is_string()) {
        reply_for(*id, "?").reject("invalid invocation: the command name is not a text");
        return std::nullopt;
    }
    Call call{*id, cmd->get<std::string>(), Json::object()};
    if (const auto bytes = json.find("bytes"); bytes != json.end()) {
        auto malformed = [&] {
            reply_for(*id, call.cmd).reject("invalid invocation: the bytes payload is malformed");
            return std::nullopt;
        };
        if (!bytes->is_array()) return malformed();
        RawBytes raw;
        for (const auto& b : *bytes) {
            const auto v = unsigned_value(b);
            if (!v || *v > 255) return malformed();
            raw.push_back(static_cast<std::uint8_t>(*v));
        }
        call.args = std::move(raw);
    } else if (const auto args = json.find("args"); args != json.end()) {
        call.args = *args;
    }
    return call;
}

void Bridge::receive(std::string_view message, std::string_view view_uri) {
    auto call = parse(message, view_uri);
    if (call) serve(std::move(*call));
}

void Bridge::serve(Call call) {
    // A folder dialog runs a nested main loop inside a command; whatever the page
    // sends meanwhile waits here and is served afterwards, in order.
    held_.push_back(std::move(call));
    if (serving_) return;
    serving_ = true;
    while (!held_.empty()) {
        Call next = std::move(held_.front());
        held_.pop_front();
        serve_one(next);
    }
    serving_ = false;
}

void Bridge::serve_one(Call& call) {
    ReplyChannel reply = reply_for(call.id, call.cmd);
    const Access access = hooks_.check ? hooks_.check(call.cmd) : Access::refused;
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
    if (!dispatcher_.dispatch_command(invocation)) invocation.reply.reject(not_found_text(invocation.command));
}

void Bridge::serve_facility(const Call& call, const ReplyChannel& reply) {
    const std::string& key = call.cmd;
    if (key == "event|listen") {
        auto event = facility_text(key, call.args, "event");
        if (!event) return reply.reject(event.error());
        auto handler = facility_number(key, call.args, "handler");
        if (!handler) return reply.reject(handler.error());
        const std::uint64_t id = next_listener_++;
        listeners_[*event][id] = *handler;
        return reply.resolve(id);
    }
    if (key == "event|unlisten") {
        auto event = facility_text(key, call.args, "event");
        if (!event) return reply.reject(event.error());
        auto id = facility_number(key, call.args, "eventId");
        if (!id) return reply.reject(id.error());
        if (auto found = listeners_.find(*event); found != listeners_.end()) {
            found->second.erase(*id);
            if (found->second.empty()) listeners_.erase(found);
        }
        return reply.resolve(nullptr);
    }
    if (key == "window|minimize") {
        if (hooks_.minimize) hooks_.minimize();
        return reply.resolve(nullptr);
    }
    if (key == "window|close") {
        reply.resolve(nullptr);
        if (hooks_.close) hooks_.close();
        return;
    }
    if (key == "dialog|message") {
        auto text = facility_text(key, call.args, "message");
        if (!text) return reply.reject(text.error());
        if (!hooks_.show_message) return reply.reject(unsupported_text(key));
        hooks_.show_message(*text, [reply] { reply.resolve(nullptr); });
        return;
    }
    if (key == "opener|open") {
        auto target = facility_text(key, call.args, "path");
        if (!target) return reply.reject(target.error());
        if (!opener_allows(*target)) return reply.reject(concat("Not allowed to open path ", *target));
        if (!hooks_.open) return reply.reject(unsupported_text(key));
        if (auto opened = hooks_.open(*target); !opened) return reply.reject(opened.error());
        return reply.resolve(nullptr);
    }
    reply.reject(unsupported_text(key));
}

void Bridge::resize_slices(std::size_t bytes, std::chrono::steady_clock::duration took) {
    // Small batches say more about the fixed cost of a hand-over than about
    // the page's pace; they only let the slice grow.
    const double ms = std::max(std::chrono::duration<double, std::milli>(took).count(), 0.1);
    const double fits = static_cast<double>(bytes) / ms * SLICE_MS;
    if (bytes < SLICE_MIN_BYTES && fits < static_cast<double>(slice_bytes_)) return;
    // Halfway towards what the last batch says, so one slow frame does not swing it.
    const double next = (static_cast<double>(slice_bytes_) + fits) / 2;
    slice_bytes_ = std::clamp(static_cast<std::size_t>(next), SLICE_MIN_BYTES, SLICE_MAX_BYTES);
}

void Bridge::flush() {
    // A worker can queue payloads far faster than the page takes them: hand
    // them over in slices, each a short turn of the main loop, and the next one
    // only once the page has taken the last, so they wait here in order rather
    // than pile up inside the web view.
    if (batch_in_flight_) return;
    bool more = false;
    auto items = outbox_->take_some(slice_bytes_, more);
    if (items.empty()) return;
    std::size_t payload_bytes = 0;
    for (const auto& item : items) payload_bytes += item.json.size();
    std::string batch = "[";
    auto add = [&](std::string entry) {
        if (batch.size() > 1) batch += ',';
        batch += entry;
    };
    for (auto& item : items) {
        switch (item.kind) {
            case OutItem::Kind::answer:
                add(concat(R"({"id":)", item.id, R"(,"kind":"answer","value":)", item.json, "}"));
                break;
            case OutItem::Kind::rejection:
                add(concat(R"({"error":)", item.json, R"(,"id":)", item.id, R"(,"kind":"rejection"})"));
                break;
            case OutItem::Kind::event: {
                const auto found = listeners_.find(item.event);
                if (found == listeners_.end()) break;
                const std::string name = encode_answer(Json(item.event));
                for (const auto& [listener, handler] : found->second)
                    add(concat(R"({"event":)", name, R"(,"handler":)", handler, R"(,"id":)", listener,
                               R"(,"kind":"event","payload":)", item.json, "}"));
                break;
            }
        }
    }
    if (batch.size() == 1 || !hooks_.deliver) {
        // Nothing in this slice was for the page.
        if (more && hooks_.post_to_main) hooks_.post_to_main([this] { flush(); });
        return;
    }
    batch_in_flight_ = true;
    batch += ']';
    const auto handed = std::chrono::steady_clock::now();
    const std::weak_ptr<Outbox> alive = outbox_;
    hooks_.deliver(batch, [this, alive, payload_bytes, handed, page = page_](double page_ms) {
        // A page replaced meanwhile says nothing about the new one.
        if (alive.expired() || page != page_) return;
        batch_in_flight_ = false;
        const auto took = page_ms >= 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double, std::milli>(page_ms))
                                       : std::chrono::steady_clock::now() - handed;
        resize_slices(payload_bytes, took);
        // Never inside the delivery: a hook may report the batch taken at once.
        if (hooks_.post_to_main)
            hooks_.post_to_main([this, alive] {
                if (!alive.expired()) flush();
            });
    });
}

void Bridge::new_page(std::optional<std::string> token) {
    if (token) token_ = std::move(*token);
    ++page_;
    outbox_->new_page(page_);
    // The old page's listeners, its held invocations and the batch it was
    // handed are gone with it; its batch may never be reported taken.
    listeners_.clear();
    held_.clear();
    batch_in_flight_ = false;
    slice_bytes_ = SLICE_START_BYTES;
    // Whatever is still queued goes on (to the new page's listeners or
    // nowhere) without waiting for a wake-up that a non-empty queue never gives.
    if (hooks_.post_to_main)
        hooks_.post_to_main([this, alive = std::weak_ptr<Outbox>(outbox_)] {
            if (!alive.expired()) flush();
        });
}

}  // namespace halvorn

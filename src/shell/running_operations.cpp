#include "shell/running_operations.hpp"

#include <deque>
#include <string>
#include <vector>

#include "core/diagnostic.hpp"
#include "core/json_reader.hpp"
#include "shell/concat.hpp"
#include "shell/page_message.hpp"

namespace halvorn {
namespace {

// What a payload says, read as the page reads it: a field is there when it is
// present and not null, an empty text, false or 0.
bool present(const Json& payload, const char* key) {
    if (!payload.is_object()) return false;
    const auto found = payload.find(key);
    if (found == payload.end() || found->is_null()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_string()) return !found->get_ref<const std::string&>().empty();
    if (found->is_number()) return found->get<double>() != 0;
    return true;
}

bool is_true(const Json& payload, const char* key) {
    if (!payload.is_object()) return false;
    const auto found = payload.find(key);
    return found != payload.end() && found->is_boolean() && found->get<bool>();
}

// The last word of a run.
bool is_final(const Json& payload) { return is_true(payload, "done"); }
// One item that failed while the run goes on: the page counts these to tell
// the player at the end.
bool is_item_failure(const Json& payload) { return !is_final(payload) && present(payload, "error"); }
// One file the scan found wrong: the page lists each.
bool is_flagged_row(const Json& payload) {
    return !is_final(payload) && !is_item_failure(payload) && is_true(payload, "flagged");
}
// Progress that the next payload makes old.
bool is_plain(const Json& payload) {
    return !is_final(payload) && !is_item_failure(payload) && !is_flagged_row(payload);
}

std::uint64_t total_of(const Json& payload) {
    const auto total = payload.find("total");
    return total == payload.end() ? 0 : whole_number(*total).value_or(0);
}

// Where a run stands, its tie to a page loaded afresh included:
//   running --follow--> awaiting_follower --listen--> followed --follow--> awaiting_follower
//   awaiting_follower --end--> ended_awaiting_follower --listen--> ended
//   running, followed --end--> ended
// A follow of an awaiting run starts its wait anew. Refused arguments end a
// run unseen from `running`, and with the stand-in end once it is followed.
enum class RunState : std::uint8_t {
    running,                  // what it reports goes out as it comes
    awaiting_follower,        // a page loaded afresh follows it and does not listen yet: what it reports waits
    followed,                 // that page listens: what it reports goes out, its end whichever way it ends
    ended_awaiting_follower,  // it ended while awaiting: its end waits for the follower
    ended,                    // nothing more goes out, and the record is let go
};

}  // namespace

struct OperationRun::Record {
    Record(std::shared_ptr<const Command> row_in, Json args_in, EventSink sink_in)
        : row(std::move(row_in)), args(std::move(args_in)), sink(std::move(sink_in)) {}

    const std::shared_ptr<const Command> row;
    const Json args;
    const EventSink sink;

    // Each of these takes `mutex`.
    Result<> report(std::string_view event, const Json& payload) {
        if (event != row->event) return sink ? sink(event, payload) : fail("no event sink");
        const std::lock_guard lock(mutex);
        if (ended()) {
            std::string refusal =
                concat("the operation ", row->name,
                       " has ended: ", is_final(payload) ? "a second end" : "a payload after its end", " is refused");
            write_diagnostic(refusal);
            return fail(std::move(refusal));
        }
        return take(payload);
    }

    // The body has returned; whether the record can go.
    bool returned(std::optional<std::string_view> failure) {
        const std::lock_guard lock(mutex);
        if (!ended()) end_with_stand_in(failure);
        return state == RunState::ended;
    }

    bool refused() {
        const std::lock_guard lock(mutex);
        if (state == RunState::running)
            state = RunState::ended;
        else if (!ended())
            end_with_stand_in(std::nullopt);
        return state == RunState::ended;
    }

    // The entry of a page loaded afresh, none once the run is over.
    std::optional<Json> follow() {
        const std::lock_guard lock(mutex);
        if (state == RunState::ended) return std::nullopt;
        Json entry = follower_entry();
        // The entry holds all the run said so far; only its end may be owed.
        kept.clear();
        if (state == RunState::ended_awaiting_follower)
            kept.push_back(latest);
        else
            state = RunState::awaiting_follower;
        return entry;
    }

    // Whether the record can go.
    bool follower_listens() {
        const std::lock_guard lock(mutex);
        if (!awaiting()) return false;
        for (const Json& payload : kept) (void)send(payload);
        kept.clear();
        state = state == RunState::ended_awaiting_follower ? RunState::ended : RunState::followed;
        return state == RunState::ended;
    }

private:
    bool ended() const { return state == RunState::ended || state == RunState::ended_awaiting_follower; }
    bool awaiting() const { return state == RunState::awaiting_follower || state == RunState::ended_awaiting_follower; }
    void mark_ended() { state = awaiting() ? RunState::ended_awaiting_follower : RunState::ended; }

    Result<> send(const Json& payload) const { return sink ? sink(row->event, payload) : fail("no event sink"); }

    Result<> take(const Json& payload) {
        latest = payload;
        if (is_final(payload))
            mark_ended();
        else if (is_item_failure(payload))
            ++failed;
        else if (is_flagged_row(payload))
            keep_row(payload);
        if (!awaiting()) return send(payload);
        keep_for_follower(payload);
        return {};
    }

    void keep_row(const Json& payload) {
        if (flagged.size() >= total_of(payload)) return;
        std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (flagged_bytes + text.size() > RunningOperations::FLAGGED_ROWS_MAX_BYTES) return;
        flagged_bytes += text.size();
        flagged.push_back(std::move(text));
    }

    void keep_for_follower(const Json& payload) {
        if (kept.size() >= RunningOperations::FOLLOWER_PAYLOADS && is_plain(payload) && is_plain(kept.back()))
            kept.back() = payload;
        else
            kept.push_back(payload);
    }

    // The one place the stand-in end is sent from.
    void end_with_stand_in(std::optional<std::string_view> failure) {
        try {
            (void)take(row->stand_in_end(failure));
        } catch (...) {  // NOLINT(bugprone-empty-catch): the answer still ends it for the page that asked
        }
        if (!ended()) mark_ended();
    }

    Json follower_entry() const {
        Json rows = Json::array();
        for (const std::string& text : flagged)
            if (auto row_json = parse_json_document(text)) rows.push_back(std::move(*row_json));
        return Json{{"command", std::string(row->name)},
                    {"args", args},
                    {"event", std::string(row->event)},
                    {"payload", latest},
                    {"failed", failed},
                    {"flagged", std::move(rows)}};
    }

    std::mutex mutex;
    // Guarded by `mutex`.
    RunState state = RunState::running;
    Json latest;  // the last payload, the final one once ended; null before the first
    std::uint64_t failed = 0;
    std::vector<std::string> flagged;  // the flagged rows as their JSON texts
    std::size_t flagged_bytes = 0;
    std::deque<Json> kept;  // what waits for the follower
};

OperationRun& OperationRun::operator=(OperationRun&& other) noexcept {
    if (this != &other) {
        if (record_) returned(std::nullopt);
        owner_ = std::move(other.owner_);
        key_ = other.key_;
        record_ = std::move(other.record_);
    }
    return *this;
}

OperationRun::~OperationRun() {
    if (record_) returned(std::nullopt);
}

EventSink OperationRun::sink() const {
    return [record = record_](std::string_view event, const Json& payload) -> Result<> {
        if (!record) return fail("no operation");
        return record->report(event, payload);
    };
}

void OperationRun::returned(std::optional<std::string_view> failure) {
    if (record_) release(record_->returned(failure));
}

void OperationRun::refused() {
    if (record_) release(record_->refused());
}

void OperationRun::release(bool over) {
    if (auto owner = owner_.lock(); owner && over) owner->let_go(key_);
    record_.reset();
}

OperationRun RunningOperations::begin(std::shared_ptr<const Command> row, Json args, EventSink sink) {
    auto record = std::make_shared<OperationRun::Record>(std::move(row), std::move(args), std::move(sink));
    OperationRun run;
    run.owner_ = weak_from_this();
    run.record_ = record;
    const std::lock_guard lock(mutex_);
    run.key_ = next_key_++;
    records_.emplace(run.key_, std::move(record));
    return run;
}

std::vector<RunningOperations::Entry> RunningOperations::records() {
    const std::lock_guard lock(mutex_);
    return {records_.begin(), records_.end()};
}

void RunningOperations::let_go(std::uint64_t key) {
    const std::lock_guard lock(mutex_);
    records_.erase(key);
}

Json RunningOperations::follow() {
    Json runs = Json::array();
    for (const auto& [key, record] : records()) {
        if (auto entry = record->follow())
            runs.push_back(std::move(*entry));
        else
            let_go(key);
    }
    return runs;
}

void RunningOperations::follower_listens(std::string_view event) {
    for (const auto& [key, record] : records())
        if (record->row->event == event && record->follower_listens()) let_go(key);
}

}  // namespace halvorn

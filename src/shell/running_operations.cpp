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

}  // namespace

struct OperationRun::Record {
    Record(std::shared_ptr<const Command> row_in, Json args_in, EventSink sink_in)
        : row(std::move(row_in)), args(std::move(args_in)), sink(std::move(sink_in)) {}

    const std::shared_ptr<const Command> row;
    const Json args;
    const EventSink sink;

    std::mutex mutex;
    // Everything below is guarded by `mutex`.
    RunState state = RunState::waiting_for_worker;
    Json latest;  // the last payload, the final one once ended; null before the first
    std::uint64_t failed = 0;
    std::vector<std::string> flagged;  // the flagged rows as their JSON texts
    std::size_t flagged_bytes = 0;
    // Handed to a page loaded afresh that has not listened yet: what the run
    // says is held for that page.
    bool holding_for_new_page = false;
    bool followed_by_new_page = false;  // a page loaded afresh follows this run
    std::deque<Json> held;              // what that page has not been sent

    bool ended() const { return state == RunState::ended; }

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

    Result<> take(const Json& payload) {
        latest = payload;
        if (is_final(payload))
            state = RunState::ended;
        else if (is_item_failure(payload))
            ++failed;
        else if (is_flagged_row(payload))
            keep_row(payload);
        if (holding_for_new_page) {
            hold(payload);
            return {};
        }
        return sink ? sink(row->event, payload) : fail("no event sink");
    }

    void keep_row(const Json& payload) {
        if (flagged.size() >= total_of(payload)) return;
        std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (flagged_bytes + text.size() > RunningOperations::FLAGGED_ROWS_MAX_BYTES) return;
        flagged_bytes += text.size();
        flagged.push_back(std::move(text));
    }

    void hold(const Json& payload) {
        if (held.size() >= RunningOperations::HELD_PAYLOADS && is_plain(payload) && is_plain(held.back()))
            held.back() = payload;
        else
            held.push_back(payload);
    }

    // The one place the stand-in end is sent from.
    void end_with_stand_in(std::optional<std::string_view> failure) {
        Json end;
        try {
            end = row->stand_in_end(failure);
        } catch (...) {
            // The answer still goes out: the page ends the operation on it.
            state = RunState::ended;
            return;
        }
        try {
            (void)take(end);
        } catch (...) {  // NOLINT(bugprone-empty-catch): as above, the answer ends it for the page
        }
        state = RunState::ended;
    }

    Json handed_entry() const {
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

RunState OperationRun::state() const {
    if (!record_) return RunState::ended;
    const std::lock_guard lock(record_->mutex);
    return record_->state;
}

void OperationRun::started() {
    if (!record_) return;
    const std::lock_guard lock(record_->mutex);
    if (record_->state == RunState::waiting_for_worker) record_->state = RunState::running;
}

EventSink OperationRun::sink() const {
    return [record = record_](std::string_view event, const Json& payload) -> Result<> {
        if (!record) return fail("no operation");
        return record->report(event, payload);
    };
}

void OperationRun::returned(std::optional<std::string_view> failure) {
    if (!record_) return;
    {
        const std::lock_guard lock(record_->mutex);
        if (!record_->ended()) record_->end_with_stand_in(failure);
    }
    forget();
}

void OperationRun::refused() {
    if (!record_) return;
    {
        const std::lock_guard lock(record_->mutex);
        if (!record_->ended()) {
            if (record_->followed_by_new_page)
                record_->end_with_stand_in(std::nullopt);
            else
                record_->state = RunState::ended;
        }
    }
    forget();
}

void OperationRun::forget() {
    if (auto owner = owner_.lock()) owner->settle(key_);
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

void RunningOperations::settle(std::uint64_t key) {
    const std::lock_guard lock(mutex_);
    const auto found = records_.find(key);
    if (found == records_.end()) return;
    bool done = false;
    {
        const std::lock_guard record_lock(found->second->mutex);
        done = found->second->ended() && !found->second->holding_for_new_page;
    }
    if (done) records_.erase(found);
}

Json RunningOperations::hand_over() {
    Json running = Json::array();
    const std::lock_guard lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
        OperationRun::Record& record = *it->second;
        const std::lock_guard record_lock(record.mutex);
        if (record.ended() && !record.holding_for_new_page) {
            it = records_.erase(it);
            continue;
        }
        running.push_back(record.handed_entry());
        record.holding_for_new_page = true;
        record.followed_by_new_page = true;
        // The entry holds all it said so far; only its end is still owed.
        record.held.clear();
        if (record.ended()) record.held.push_back(record.latest);
        ++it;
    }
    return running;
}

void RunningOperations::listened(std::string_view event) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<OperationRun::Record>>> on_event;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [key, record] : records_)
            if (record->row->event == event) on_event.emplace_back(key, record);
    }
    for (const auto& [key, record] : on_event) {
        bool ended = false;
        {
            const std::lock_guard record_lock(record->mutex);
            if (!record->holding_for_new_page) continue;
            record->holding_for_new_page = false;
            if (record->sink)
                for (const Json& payload : record->held) (void)record->sink(record->row->event, payload);
            record->held.clear();
            ended = record->ended();
        }
        if (ended) settle(key);
    }
}

}  // namespace halvorn

#include "shell/running_operations.hpp"

namespace halvorn {
namespace {

bool flag(const Json& payload, const char* key) {
    const auto found = payload.find(key);
    return found != payload.end() && found->is_boolean() && found->get<bool>();
}

bool has(const Json& payload, const char* key) {
    const auto found = payload.find(key);
    return found != payload.end() && !found->is_null();
}

}  // namespace

std::uint64_t RunningOperations::begin(std::string_view command, std::string_view event, Json args) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t key = next_key_++;
    entries_.emplace(key, Entry{std::string(command), std::string(event), std::move(args), nullptr, 0, false, false});
    return key;
}

void RunningOperations::report(std::uint64_t key, const Json& payload) {
    if (!payload.is_object()) return;
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.ended) return;
    Entry& entry = found->second;
    entry.latest = payload;
    if (!flag(payload, "done")) {
        // The page counts the items that failed to tell the player at the end.
        if (has(payload, "error")) ++entry.failed;
        return;
    }
    // Kept only for a page that was handed the operation and has not listened yet.
    if (entry.handed_over)
        entry.ended = true;
    else
        entries_.erase(found);
}

void RunningOperations::settled(std::uint64_t key, const std::function<Json()>& unreported) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.ended) return;
    if (found->second.handed_over) {
        found->second.latest = unreported();
        found->second.ended = true;
    } else {
        entries_.erase(found);
    }
}

Json RunningOperations::hand_over() {
    const std::lock_guard lock(mutex_);
    Json running = Json::array();
    // An operation that ended while handed to a page that never listened
    // (it was lost too) is handed on with its final payload.
    for (auto& [key, entry] : entries_) {
        entry.handed_over = true;
        running.push_back({{"command", entry.command},
                           {"args", entry.args},
                           {"event", entry.event},
                           {"payload", entry.latest},
                           {"failed", entry.failed}});
    }
    return running;
}

std::vector<Json> RunningOperations::listened(std::string_view event) {
    const std::lock_guard lock(mutex_);
    std::vector<Json> finals;
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (!entry.handed_over || entry.event != event) {
            ++it;
            continue;
        }
        if (entry.ended) {
            finals.push_back(std::move(entry.latest));
            it = entries_.erase(it);
            continue;
        }
        entry.handed_over = false;
        ++it;
    }
    return finals;
}

}  // namespace halvorn

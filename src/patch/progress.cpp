/*
 * Builds the JSON payloads of the progress events and delivers them to the page. A ProgressPayload
 * starts with `done` and gains one key per setter; each setter returns the payload, so calls
 * chain. File texts longer than PATH_LIMIT are shortened with shown_path. emit_progress sends
 * through the handle's emit callback and swallows every failure, so a failed delivery never stops
 * an operation.
 */
#include "patch/progress.hpp"

#include "patch/relative_path.hpp"

namespace halvorn {
namespace {

// A payload reused for a run of items keeps its texts' buffers.
void set_text(Json& slot, std::string_view value) {
    // A slot that already holds a string is assigned into, which reuses its buffer. A slot that is
    // new (null after operator[]) is replaced by a new string.
    if (auto* text = slot.get_ptr<std::string*>())
        text->assign(value);
    else
        slot = value;
}

}  // namespace

std::string_view install_phase_text(InstallPhase phase) {
    // Each phase maps to the word the page reads. A value outside the enum falls through the
    // switch to "done".
    switch (phase) {
        case InstallPhase::prescanning: return "prescanning";
        case InstallPhase::copying: return "copying";
        case InstallPhase::scanning: return "scanning";
        case InstallPhase::patching: return "patching";
        case InstallPhase::exe: return "exe";
        case InstallPhase::done: return "done";
    }
    return "done";
}

// `done` is set at construction, so every payload carries it even if no setter runs.
ProgressPayload::ProgressPayload(bool done) : json_(Json::object()) { json_["done"] = done; }

ProgressPayload& ProgressPayload::current(std::uint64_t value) {
    json_["current"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::total(std::uint64_t value) {
    json_["total"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::file(std::string_view value) {
    // A 5000-byte file text is sent as its first 300 bytes followed by "...". Texts up to
    // PATH_LIMIT are sent as they stand.
    if (value.size() > PATH_LIMIT)
        set_text(json_["file"], shown_path(value));
    else
        set_text(json_["file"], value);
    return *this;
}
ProgressPayload& ProgressPayload::file_progress(std::uint32_t percent) {
    json_["fileProgress"] = percent;
    return *this;
}
ProgressPayload& ProgressPayload::error(std::string_view message) {
    json_["error"] = message;
    return *this;
}
ProgressPayload& ProgressPayload::cancelled() {
    json_["cancelled"] = true;
    return *this;
}
ProgressPayload& ProgressPayload::phase(InstallPhase value) {
    json_["phase"] = install_phase_text(value);
    return *this;
}
ProgressPayload& ProgressPayload::flagged(bool value) {
    json_["flagged"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::issue(std::string_view text) {
    set_text(json_["issue"], text);
    return *this;
}
ProgressPayload& ProgressPayload::flagged_count(std::uint32_t value) {
    json_["flaggedCount"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::flagged_files(const std::vector<std::string>& paths) {
    // A fresh array is assigned first, so a second call replaces the list instead of adding to it.
    Json& list = json_["flaggedFiles"] = Json::array();
    // Each path is shortened by the same rule as `file`.
    for (const auto& path : paths) list.push_back(path.size() > PATH_LIMIT ? shown_path(path) : path);
    return *this;
}
ProgressPayload& ProgressPayload::to_copy(std::uint64_t value) {
    json_["toCopy"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::to_patch(std::uint64_t value) {
    json_["toPatch"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::patched_count(std::uint64_t value) {
    json_["patchedCount"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::not_installed_count(std::uint64_t value) {
    json_["notInstalledCount"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::client_exe_failed(bool value) {
    json_["clientExeFailed"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::disk_full() {
    json_["diskFull"] = true;
    return *this;
}
ProgressPayload& ProgressPayload::client_path(std::string_view value) {
    json_["clientPath"] = value;
    return *this;
}
ProgressPayload& ProgressPayload::client_exe_name(std::string_view value) {
    json_["clientExeName"] = value;
    return *this;
}

void emit_progress(const AppHandle& app, std::string_view event, const ProgressPayload& payload) {
    // A handle without an emit callback drops every payload without a word.
    if (!app.emit) return;
    // A payload the run's record refuses (one after its end) is said so in the
    // log by the record; a failed delivery (the window gone) is no news per
    // payload, and the run goes on either way.
    try {
        (void)app.emit(event, payload.json());
    } catch (...) {  // NOLINT(bugprone-empty-catch): a listener that throws is a failed delivery like any other
    }
}

}  // namespace halvorn

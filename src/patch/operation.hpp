#pragma once
// A run of one of the long operations (scan, repair, move, install), which
// ends with exactly one final payload, the cancel flag they obey, and the
// per-file steps the install, the repair and the move share: a manifest file
// downloaded from the patch server and a listed file copied from one folder
// into another.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "patch/options.hpp"
#include "patch/progress.hpp"
#include "patch/transfer.hpp"
#include "settings/listing.hpp"

namespace halvorn {

// A long operation: the event it reports on, and whether its final payloads
// also count the flagged files (the scan's do).
struct LongOperation {
    std::string_view event;
    bool counts_flagged = false;
};
inline constexpr LongOperation SCAN_OPERATION{SCAN_PROGRESS, true};
inline constexpr LongOperation REPAIR_OPERATION{REPAIR_PROGRESS};
inline constexpr LongOperation MOVE_OPERATION{MOVE_PROGRESS};
inline constexpr LongOperation INSTALL_OPERATION{INSTALL_PROGRESS};

// The error of the final payload sent for a run that ended without one, and
// what the page shows when an operation's answer comes without its final
// payload.
inline constexpr std::string_view OPERATION_ENDED_UNREPORTED = "The operation ended without reporting its result.";

// The final payload the task running a command of `operation` sends when the
// body ended without one: at item 0 of 0 with the empty file text (and no
// flagged files), its error "The operation failed: {failure}" when the body
// threw, else OPERATION_ENDED_UNREPORTED.
Json stand_in_end(const LongOperation& operation, std::optional<std::string_view> failure);

// A progress payload (`done` false) about item `current` of `total`, in the
// install's `phase` when there is one.
ProgressPayload item_payload(std::optional<InstallPhase> phase, std::uint64_t current, std::uint64_t total,
                             std::string_view file);

// What the progress reporters of the transfers emit: the context's item at
// `percent` of its file.
void emit_transfer_progress(const TransferContext& context, std::string_view event, std::optional<InstallPhase> phase,
                            std::uint32_t percent);

// How one file's transfer ended: in place, or failed, and then whether for
// want of room on the disk (for_want_of_space in patch/transfer.hpp).
enum class FileOutcome : std::uint8_t { in_place, failed, no_room };

// One run of a long operation, reporting on its event. Its end is one of
// `fail`, `cancel` and `finish`, and it sends only the first: the page takes
// the payload with `done` true as the last word. Whether the operation has
// ended, as the page sees it, is the record the task running the command
// keeps: a run that returns or throws without an end sends nothing more, and
// that task sends the stand-in end for it.
class Operation {
public:
    Operation(AppHandle app, PatchOptions options, const LongOperation& operation);
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    const AppHandle& app() const { return app_; }
    const PatchOptions& options() const { return options_; }
    // Whether this run has sent its final payload: its own guard against
    // sending a second. Whether the run has ended is the record's to say.
    bool ended() const { return ended_; }

    // Starts a pass over the install's items in `phase`: its payloads carry
    // the phase, and each folder the pass writes into is cleared of stale
    // temporaries once.
    void enter(InstallPhase phase);

    // A progress payload of the current pass about item `current` of `total`.
    ProgressPayload payload(std::uint64_t current, std::uint64_t total, std::string_view file) const {
        return item_payload(phase_, current, total, file);
    }
    // Sends a progress payload; the ends below send the final one, and
    // nothing goes out after it.
    void send(const ProgressPayload& payload) const {
        if (!ended_) emit_progress(app_, operation_.event, payload);
    }

    // A final payload at item `current` of `total`, with the empty file text,
    // for an end to complete.
    ProgressPayload end_at(std::uint64_t current, std::uint64_t total) const;
    // The final payload of an end before the first item: at item 0 of 0 (with
    // no flagged files, in the scan).
    ProgressPayload end_before_items() const;

    // The preliminary checks are done: a cancel given before now has no
    // effect on this run, one given from now on stops `run`. The run clears
    // and reads the flag its options carry, sequentially consistent only.
    void clear_cancel() const;

    // Ends with `error`: alone (with the phase, in the install), or in `end`.
    void fail(std::string_view error);
    void fail(ProgressPayload end, std::string_view error);
    // Ends with `end` marked cancelled.
    void cancel(ProgressPayload end);
    // Ends with `end`.
    void finish(const ProgressPayload& end);

    // Runs `step` on each of `total` items in order. A cancel takes effect
    // between items, never inside one: the operation ends cancelled, with
    // `cancelled_end` of the items finished (end_at them, when none is given),
    // and the pass answers false.
    bool run(std::uint64_t total, const std::function<void(std::uint64_t)>& step,
             const std::function<ProgressPayload(std::uint64_t finished)>& cancelled_end = {});

    // One file's transfer: the payload that starts it, then `act`, then on a
    // failure "Failed to {verb} {file}: {reason}".
    FileOutcome transfer(std::uint64_t current, std::uint64_t total, const std::string& file, std::string_view verb,
                         const std::function<Result<>(const TransferContext&)>& act);

private:
    void end(const ProgressPayload& payload);

    AppHandle app_;
    PatchOptions options_;
    LongOperation operation_;
    std::optional<InstallPhase> phase_;
    platform::TempSweep sweep_;
    bool ended_ = false;
};

// The manifest's file `context.file` downloaded from the patch server into
// `folder`; a path that may not be used is refused before anything is fetched.
// With the manifest's `size`, a body of another length fails (download_file).
Result<> download_client_file(const fs::path& folder, const TransferContext& context, ProgressReporter reporter,
                              std::optional<std::uint64_t> size = std::nullopt);

// Listed files copied from `from` into `to`, one per step. A file that is its
// own destination (the same folder by another path) is already in place.
struct FolderCopy {
    fs::path from;
    fs::path to;
    std::vector<const ListedName*> names;
    std::string_view verb;  // in "Failed to {verb} {file}: {reason}"
    ProgressReporter reporter = nullptr;
    std::uint64_t failed = 0;

    // Copies names[i] and reports it on `operation`.
    FileOutcome step(Operation& operation, std::uint64_t i);
};

}  // namespace halvorn

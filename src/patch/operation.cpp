/*
 * Carries one long operation from its start to its single final payload. `run` drives a step per
 * item and checks the cancel flag before each one. `transfer` wraps one file's action between a
 * starting payload and an error payload. Every end passes through the private `end`, which lets
 * only the first final payload out. FolderCopy and download_client_file are the per-file actions
 * handed to `transfer`.
 */
#include "patch/operation.hpp"

#include "patch/http.hpp"
#include "patch/manifest.hpp"
#include "patch/relative_path.hpp"
#include "patch/repair.hpp"
#include "platform/file_info.hpp"

namespace halvorn {
namespace {

// A final payload for an end before any item: item 0 of 0 with the empty file text. A flagged
// count of 0 is added only when the operation counts flagged files, so the scan's early ends still
// carry that key.
ProgressPayload empty_end(const LongOperation& operation, std::optional<InstallPhase> phase) {
    ProgressPayload out(true);
    if (phase) out.phase(*phase);
    out.current(0).total(0).file("");
    if (operation.counts_flagged) out.flagged_count(0);
    return out;
}

}  // namespace

Json stand_in_end(const LongOperation& operation, std::optional<std::string_view> failure) {
    const std::string error =
        failure ? "The operation failed: " + std::string(*failure) : std::string(OPERATION_ENDED_UNREPORTED);
    return empty_end(operation, std::nullopt).error(error).json();
}

ProgressPayload item_payload(std::optional<InstallPhase> phase, std::uint64_t current, std::uint64_t total,
                             std::string_view file) {
    ProgressPayload out(false);
    if (phase) out.phase(*phase);
    out.current(current).total(total).file(file);
    return out;
}

void emit_transfer_progress(const TransferContext& context, std::string_view event, std::optional<InstallPhase> phase,
                            std::uint32_t percent) {
    emit_progress(context.app, event,
                  item_payload(phase, context.current, context.total, context.file).file_progress(percent));
}

Operation::Operation(AppHandle app, PatchOptions options, const LongOperation& operation)
    : app_(std::move(app)), options_(options), operation_(operation) {}

void Operation::enter(InstallPhase phase) {
    phase_ = phase;
    // A fresh sweep for each phase clears each folder the new pass writes into of stale
    // temporaries once, even a folder an earlier pass already swept.
    sweep_ = platform::TempSweep{};
}

ProgressPayload Operation::end_at(std::uint64_t current, std::uint64_t total) const {
    ProgressPayload out(true);
    if (phase_) out.phase(*phase_);
    out.current(current).total(total).file("");
    return out;
}

ProgressPayload Operation::end_before_items() const { return empty_end(operation_, phase_); }

void Operation::clear_cancel() const { options_.cancel.get().store(false, std::memory_order_seq_cst); }

void Operation::end(const ProgressPayload& payload) {
    // Later ends return here, and `send` checks the same flag, so nothing reaches the page after
    // the first final payload.
    if (ended_) return;
    ended_ = true;
    emit_progress(app_, operation_.event, payload);
}

void Operation::fail(std::string_view error) {
    ProgressPayload out(true);
    if (phase_) out.phase(*phase_);
    end(out.error(error));
}

void Operation::fail(ProgressPayload end_payload, std::string_view error) { end(end_payload.error(error)); }

void Operation::cancel(ProgressPayload end_payload) { end(end_payload.cancelled()); }

void Operation::finish(const ProgressPayload& end_payload) { end(end_payload); }

bool Operation::run(std::uint64_t total, const std::function<void(std::uint64_t)>& step,
                    const std::function<ProgressPayload(std::uint64_t finished)>& cancelled_end) {
    const std::atomic<bool>& flag = options_.cancel.get();
    for (std::uint64_t i = 0; i < total; ++i) {
        // The flag is read before each item, not during one. With a total of 3 and a cancel during
        // item 1, item 1 completes, the check before item 2 sees the flag, and the end reports
        // end_at(2, 3) unless `cancelled_end` is given.
        if (flag.load(std::memory_order_seq_cst)) {
            cancel(cancelled_end ? cancelled_end(i) : end_at(i, total));
            return false;
        }
        step(i);
    }
    return true;
}

FileOutcome Operation::transfer(std::uint64_t current, std::uint64_t total, const std::string& file,
                                std::string_view verb, const std::function<Result<>(const TransferContext&)>& act) {
    // The 0% payload goes out before `act`, so the page sees the file start even when the action
    // fails at once.
    send(payload(current, total, file).file_progress(0));
    Result<> done = act(TransferContext{app_, file, current, total, &sweep_, options_.reserve});
    if (done) return FileOutcome::in_place;
    send(payload(current, total, file)
             .error("Failed to " + std::string(verb) + " " + shown_path(file) + ": " + done.error()));
    // The outcome is decided from the error text. A reason for_want_of_space recognises becomes
    // no_room, which the repair turns into its disk-full end.
    return for_want_of_space(done.error()) ? FileOutcome::no_room : FileOutcome::failed;
}

Result<> download_client_file(const fs::path& folder, const TransferContext& context, ProgressReporter reporter,
                              std::optional<std::uint64_t> size) {
    auto target = join_relative_path(folder, context.file);
    // The path is checked before any URL is built, so a refused path sends no request.
    if (!target) return fail(std::string(REFUSED_PATH));
    return download_file(patch_url(context.app.endpoint, "/files/" + percent_encode_path(context.file)), *target,
                         context, reporter, size);
}

FileOutcome FolderCopy::step(Operation& operation, std::uint64_t i) {
    const ListedName& name = *names[i];
    const FileOutcome copied =
        operation.transfer(i, names.size(), name.text, verb, [&](const TransferContext& context) -> Result<> {
            const fs::path source = from / name.name;
            const fs::path destination = to / name.name;
            // Copying a file onto itself would overwrite it, so a destination that is the same
            // file counts as in place.
            if (platform::same_file(source, destination)) return {};
            return copy_file_with_progress(source, destination, context, reporter);
        });
    // Both failed and no_room add to `failed`, and any count above zero makes the move refuse the
    // new folder.
    if (copied != FileOutcome::in_place) ++failed;
    return copied;
}

}  // namespace halvorn

/*
 * Runs the install, repair and move over their files one at a time. FilePass::run steps through
 * the items and checks for a cancel before each one. FilePass::transfer wraps one file's work in a
 * start payload and, when it fails, an error payload, all sent on the pass's event with its
 * optional phase. FolderCopy::step and download_client_file supply that per-file work for copies
 * and downloads.
 */
#include "patch/file_pass.hpp"

#include "patch/http.hpp"
#include "patch/manifest.hpp"
#include "patch/relative_path.hpp"
#include "patch/repair.hpp"
#include "platform/file_info.hpp"

namespace halvorn {

ProgressPayload FilePass::payload(bool done, std::uint64_t current, std::uint64_t total, std::string_view file) const {
    ProgressPayload out(done);
    if (phase) out.phase(*phase);
    out.current(current).total(total).file(file);
    return out;
}

void FilePass::send(const ProgressPayload& payload) const { emit_progress(app, event, payload); }

bool FilePass::run(std::uint64_t total, const std::function<void(std::uint64_t)>& step) const {
    for (std::uint64_t i = 0; i < total; ++i) {
        // Take a cancel after 3 of 10 items: the payload carries done, current 3 and total 10.
        // When total is 0, the pass sends nothing and answers true.
        if (cancel_is_requested(app)) {
            send(payload(true, i, total, "").cancelled());
            return false;
        }
        step(i);
    }
    return true;
}

bool FilePass::transfer(std::uint64_t current, std::uint64_t total, const std::string& file, std::string_view verb,
                        const std::function<Result<>(const TransferContext&)>& act) const {
    send(payload(false, current, total, file).file_progress(0));
    // The pass keeps ownership of the sweep and hands act only a raw pointer to it, so every file
    // of the pass shares one sweep.
    Result<> done = act(TransferContext{app, file, current, total, sweep.get()});
    // A failed file is reported, but the pass does not stop here. The caller decides what to do
    // from the return value.
    if (!done)
        send(payload(false, current, total, file)
                 .error("Failed to " + std::string(verb) + " " + shown_path(file) + ": " + done.error()));
    return done.has_value();
}

Result<> download_client_file(const fs::path& folder, const TransferContext& context, ProgressReporter reporter) {
    auto target = join_relative_path(folder, context.file);
    // The path is checked before any request is made, so a refused name never reaches the server.
    if (!target) return fail(std::string(REFUSED_PATH));
    return download_file(patch_url(context.app.endpoint, "/files/" + percent_encode_path(context.file)), *target,
                         context, reporter);
}

void FolderCopy::step(const FilePass& pass, std::uint64_t i) {
    const ListedName& name = *names[i];
    bool copied = pass.transfer(i, names.size(), name.text, verb, [&](const TransferContext& context) -> Result<> {
        const fs::path source = from / name.name;
        const fs::path destination = to / name.name;
        // When both paths name the same file, the step counts as a success. Nothing is copied onto
        // itself, and failed is not raised.
        if (platform::same_file(source, destination)) return {};
        return copy_file_with_progress(source, destination, context, reporter);
    });
    if (!copied) ++failed;
}

}  // namespace halvorn

#include "patch/move.hpp"

#include <vector>

#include "patch/commands.hpp"
#include "patch/operation.hpp"
#include "patch/pickers.hpp"
#include "patch/progress.hpp"
#include "platform/file_info.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"

namespace halvorn {
namespace {

// The settings pointed at `newDir` once it holds a full copy of the client
// folder (none of the `total` files `failed`); the answer is the client
// program's name they then record.
Result<std::string> adopt_folder(const AppHandle& app, const std::string& newDir, std::uint64_t failed,
                                 std::uint64_t total) {
    if (failed > 0) return fail(move_failed_message(failed, total));
    const fs::path target(newDir);
    if (!platform::is_folder(target))
        return fail("New folder: \"" + newDir + "\" is not a folder; the client folder was not changed.");
    std::optional<std::string> detected = detect_client_exe(target);
    std::string exe_name;
    // Read afresh and change only the two fields, so nothing saved meanwhile is lost.
    TRY(with_context(SETTINGS_NOT_SAVED, update_config(app, [&](Config& config) {
                         config.clientPath = newDir;
                         if (detected) config.clientExeName = *detected;
                         exe_name = config.clientExeName;
                     })));
    return exe_name;
}

// The move to its end or its cancel; a failure before the client folder was
// listed is left to the caller to report.
Result<> move_client(Operation& operation, const std::string& newDir) {
    const AppHandle& app = operation.app();
    const fs::path client = TRY(client_folder(app, ClientFolderNeed::present));
    // A picked folder is a full path; a relative one would land wherever the
    // launcher happens to run from.
    if (newDir.empty() || !fs::path(newDir).is_absolute()) return fail("New folder: \"" + newDir + "\" is not valid.");
    const fs::path target(newDir);
    // A folder that cannot be created shows as failed copies below.
    if (!platform::file_info(target)) (void)platform::create_folders(target);

    auto listed = list_files(client);
    // Copying part of the files, or none, and calling it a move would lose the
    // client: a listing that broke part-way fails the move too.
    const std::optional<std::string> unlisted = !listed ? listed.error() : listed->broken;
    if (unlisted) {
        operation.fail(operation.end_before_items(),
                       "Could not list the client folder: " + *unlisted + "; the client folder was not changed.");
        return {};
    }
    const std::vector<ListedName> names = std::move(listed->names);
    operation.clear_cancel();

    FolderCopy copy{client, target, {}, "move", &emit_move_progress};
    for (const ListedName& name : names) copy.names.push_back(&name);
    const std::uint64_t n = names.size();
    if (!operation.run(n, [&](std::uint64_t i) { copy.step(operation, i); })) return {};

    auto end = operation.end_at(n, n);
    auto exe_name = adopt_folder(app, newDir, copy.failed, n);
    if (!exe_name)
        operation.fail(std::move(end), exe_name.error());
    else
        operation.finish(end.client_path(newDir).client_exe_name(*exe_name));
    return {};
}

}  // namespace

std::string move_failed_message(std::uint64_t failed, std::uint64_t total) {
    return "Failed to move " + std::to_string(failed) + " of " + std::to_string(total) +
           " files; the client folder was not changed.";
}

void emit_move_progress(const TransferContext& context, std::uint32_t percent) {
    emit_transfer_progress(context, MOVE_PROGRESS, std::nullopt, percent);
}

Json start_move_directory(const AppHandle& app, const PatchOptions& options, const std::string& newDir) {
    Operation operation(app, options, MOVE_OPERATION);
    if (auto moved = move_client(operation, newDir); !moved) operation.fail(moved.error());
    return nullptr;
}

}  // namespace halvorn

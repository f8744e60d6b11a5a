#include "patch/move.hpp"

#include <vector>

#include "patch/commands.hpp"
#include "patch/file_pass.hpp"
#include "patch/pickers.hpp"
#include "patch/progress.hpp"
#include "patch/scan.hpp"
#include "platform/file_info.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"

namespace halvorn {

std::string move_failed_message(std::uint64_t failed, std::uint64_t total) {
    return "Failed to move " + std::to_string(failed) + " of " + std::to_string(total) +
           " files; the client folder was not changed.";
}

Json start_move_directory(const AppHandle& app, const std::string& newDir) {
    auto send = [&](const ProgressPayload& payload) { emit_progress(app, MOVE_PROGRESS, payload); };
    auto client = recorded_client_folder(load_config(app));
    if (!client) {
        send(ProgressPayload(true).error(CLIENT_FOLDER_NOT_SET));
        return nullptr;
    }
    // A picked folder is a full path; a relative one would land wherever the
    // launcher happens to run from.
    if (newDir.empty() || !fs::path(newDir).is_absolute()) {
        send(ProgressPayload(true).error("New folder: \"" + newDir + "\" is not valid."));
        return nullptr;
    }
    const fs::path target(newDir);
    // A folder that cannot be created shows as failed copies below.
    if (!platform::file_info(target)) (void)platform::create_folders(target);

    auto listed = list_files(*client);
    if (!listed) {
        // Copying part of the files, or none, and calling it a move would lose
        // the client.
        send(ProgressPayload(true).current(0).total(0).file("").error(
            "Could not list the client folder: " + listed.error() + "; the client folder was not changed."));
        return nullptr;
    }
    const std::vector<ListedName> names = std::move(*listed);
    clear_cancel(app);

    FolderCopy copy{*client, target, {}, "move", &emit_move_progress};
    for (const ListedName& name : names) copy.names.push_back(&name);
    const std::uint64_t n = names.size();
    const FilePass pass{app, MOVE_PROGRESS, std::nullopt};
    if (!pass.run(n, [&](std::uint64_t i) { copy.step(pass, i); })) return nullptr;
    const std::uint64_t failed = copy.failed;

    // The settings point at the new folder only when it holds a full copy.
    auto end = ProgressPayload(true).current(n).total(n).file("");
    if (failed > 0) {
        send(end.error(move_failed_message(failed, n)));
        return nullptr;
    }
    if (!platform::is_folder(target)) {
        send(end.error("New folder: \"" + newDir + "\" is not a folder; the client folder was not changed."));
        return nullptr;
    }
    std::optional<std::string> detected = detect_client_exe(target);
    std::string exe_name;
    // Read afresh and change only the two fields, so nothing saved meanwhile is lost.
    auto saved = update_config(app, [&](Config& config) {
        config.clientPath = newDir;
        if (detected) config.clientExeName = *detected;
        exe_name = config.clientExeName;
    });
    if (!saved) {
        send(end.error(std::string(SETTINGS_NOT_SAVED) + saved.error()));
        return nullptr;
    }
    send(end.client_path(newDir).client_exe_name(exe_name));
    return nullptr;
}

}  // namespace halvorn

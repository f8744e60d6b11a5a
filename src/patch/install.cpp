#include "patch/install.hpp"

#include <vector>

#include "patch/commands.hpp"
#include "patch/http.hpp"
#include "patch/manifest.hpp"
#include "patch/pickers.hpp"
#include "patch/progress.hpp"
#include "patch/repair.hpp"
#include "patch/transfer.hpp"
#include "platform/file_info.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"

namespace halvorn {
namespace {

// Picked folders are full paths; an empty or relative one would resolve
// against whatever the launcher's working folder happens to be.
bool is_full_path(std::string_view text) { return !text.empty() && fs::path(text).is_absolute(); }

ProgressPayload phase_payload(InstallPhase phase, std::uint64_t current, std::uint64_t total, std::string_view file) {
    ProgressPayload payload(false);
    payload.phase(phase).current(current).total(total).file(file);
    return payload;
}

void send(const AppHandle& app, const ProgressPayload& payload) { emit_progress(app, INSTALL_PROGRESS, payload); }

// Ends the install before its first phase.
Json failed(const AppHandle& app, std::string_view error) {
    send(app, ProgressPayload(true).error(error));
    return nullptr;
}

// Sends the cancelled payload when a cancel is pending.
bool cancelled_at(const AppHandle& app, InstallPhase phase, std::uint64_t current, std::uint64_t total) {
    if (!cancel_is_requested(app)) return false;
    send(app, ProgressPayload(true).cancelled().phase(phase).current(current).total(total).file(""));
    return true;
}

// Whether the destination lacks the file or holds it with another length.
bool needs_copy(const fs::path& source, const fs::path& destination) {
    auto existing = platform::file_info(destination);
    if (!existing) return true;
    auto original = platform::file_info(source);
    return (original ? original->length : 0) != existing->length;
}

// Whether a manifest entry must come from the patch server.
bool needs_patch(const fs::path& dest, const ManifestEntry& entry) {
    auto full = join_relative_path(dest, entry.file);
    if (!full) return true;
    auto info = platform::file_info(*full);
    if (!info || !platform::check_readable(*full)) return true;
    return info->length != entry.size;
}

}  // namespace

std::string invalid_source_message(std::string_view sourceDir) {
    return "Source directory: \"" + std::string(sourceDir) + "\" is not valid.";
}

std::string invalid_destination_message(std::string_view destDir) {
    return "Destination: \"" + std::string(destDir) + "\" is not valid.";
}

Json check_install_directories(const std::string& sourceDir, const std::string& destDir) {
    auto refuse = [](std::string error) { return Json{{"ok", false}, {"error", std::move(error)}}; };
    if (!is_full_path(sourceDir) || !platform::is_folder(sourceDir)) return refuse(invalid_source_message(sourceDir));
    if (!is_full_path(destDir)) return refuse(invalid_destination_message(destDir));
    const fs::path dest(destDir);
    if (auto info = platform::file_info(dest))
        return info->is_directory ? Json{{"ok", true}} : refuse(invalid_destination_message(destDir));
    // "/games/new/" and "/games/new/." name the folder new, whose parent is
    // /games: the parent is taken without the trailing separator.
    fs::path named = dest;
    while (named.has_relative_path() && (named.filename().empty() || named.filename() == ".")) named = named.parent_path();
    fs::path parent = named.has_relative_path() ? named.parent_path() : named;
    if (platform::file_info(parent)) return Json{{"ok", true}};
    return refuse(invalid_destination_message(destDir));
}

Json run_install_from_swg(const AppHandle& app, const std::string& sourceDir, const std::string& destDir) {
    if (!is_full_path(sourceDir)) return failed(app, invalid_source_message(sourceDir));
    const fs::path source(sourceDir);
    if (!platform::file_info(source)) return failed(app, "Source folder does not exist.");
    if (!is_full_path(destDir)) return failed(app, invalid_destination_message(destDir));
    const fs::path dest(destDir);
    if (auto info = platform::file_info(dest)) {
        if (!info->is_directory) return failed(app, invalid_destination_message(destDir));
    } else {
        auto created = platform::create_folders(dest);
        if (!created) return failed(app, "Could not create the destination folder: " + created.error());
        if (!platform::is_folder(dest)) return failed(app, invalid_destination_message(destDir));
    }

    auto manifest = fetch_manifest(app);
    if (!manifest) return failed(app, manifest.error());
    clear_cancel(app);

    // A listing that cannot be opened gives no names; the manifest still runs.
    std::vector<ListedName> names = list_files(source).value_or(std::vector<ListedName>{});

    std::vector<const ListedName*> to_copy;
    const std::uint64_t m = names.size();
    for (std::uint64_t i = 0; i < m; ++i) {
        if (cancelled_at(app, InstallPhase::prescanning, i, m)) return nullptr;
        if (needs_copy(source / names[i].name, dest / names[i].name)) to_copy.push_back(&names[i]);
        send(app, phase_payload(InstallPhase::prescanning, i + 1, m, names[i].text).to_copy(to_copy.size()));
    }

    const std::uint64_t c = to_copy.size();
    for (std::uint64_t j = 0; j < c; ++j) {
        if (cancelled_at(app, InstallPhase::copying, j, c)) return nullptr;
        const ListedName& name = *to_copy[j];
        send(app, phase_payload(InstallPhase::copying, j, c, name.text).file_progress(0));
        // Installing into the source folder itself: the file is already there.
        if (platform::same_file(source / name.name, dest / name.name)) continue;
        auto copied = copy_file_with_progress(source / name.name, dest / name.name, TransferContext{app, name.text, j, c},
                                              &emit_install_copy_progress);
        if (!copied)
            send(app, phase_payload(InstallPhase::copying, j, c, name.text)
                          .error("Failed to copy " + name.text + ": " + copied.error()));
    }

    const auto& entries = manifest->files;
    std::vector<const std::string*> to_patch;
    const std::uint64_t e = entries.size();
    for (std::uint64_t k = 0; k < e; ++k) {
        if (cancelled_at(app, InstallPhase::scanning, k, e)) return nullptr;
        if (needs_patch(dest, entries[k])) to_patch.push_back(&entries[k].file);
        send(app, phase_payload(InstallPhase::scanning, k + 1, e, entries[k].file).to_patch(to_patch.size()));
    }

    const std::uint64_t t = to_patch.size();
    // Only the files that arrived count as patched: a failed download is no patch.
    std::uint64_t patched = 0;
    for (std::uint64_t p = 0; p < t; ++p) {
        if (cancelled_at(app, InstallPhase::patching, p, t)) return nullptr;
        const std::string& file = *to_patch[p];
        send(app, phase_payload(InstallPhase::patching, p, t, file).file_progress(0));
        auto target = join_relative_path(dest, file);
        Result<> downloaded = target ? download_file(patch_url(app.endpoint, "/files/" + percent_encode_path(file)),
                                                     *target, TransferContext{app, file, p, t},
                                                     &emit_install_patch_progress)
                                     : fail(std::string(REFUSED_PATH));
        if (downloaded)
            ++patched;
        else
            send(app, phase_payload(InstallPhase::patching, p, t, file)
                          .error("Failed to download " + file + ": " + downloaded.error()));
    }

    const std::string exe(default_client_exe_name);
    send(app, phase_payload(InstallPhase::exe, 0, 1, exe).file_progress(0));
    auto fetched = download_file(patch_url(app.endpoint, "/client-exe/" + exe), dest / exe,
                                 TransferContext{app, exe, 0, 1}, &emit_install_exe_progress);
    if (!fetched)
        send(app, phase_payload(InstallPhase::exe, 0, 1, exe).error("Failed to download " + exe + ": " + fetched.error()));

    // detect_client_exe prefers SWGEmu.exe, the name the download just wrote.
    const std::string exe_name = detect_client_exe(dest).value_or("");
    bool saved = update_config(app, [&](Config& config) {
        config.clientPath = destDir;
        config.clientExeName = exe_name;
        config.hasInstalled = true;
    });
    auto end = ProgressPayload(true).phase(InstallPhase::done).current(t).total(t).file("").patched_count(patched);
    if (saved)
        end.client_path(destDir).client_exe_name(exe_name);
    else
        end.error(SETTINGS_NOT_SAVED);
    send(app, end);
    return nullptr;
}

}  // namespace halvorn

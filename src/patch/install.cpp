#include "patch/install.hpp"

#include <functional>
#include <set>
#include <vector>

#include "patch/commands.hpp"
#include "patch/http.hpp"
#include "patch/manifest.hpp"
#include "patch/operation.hpp"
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

// One phase of the install: its items are counted when it begins, since each
// phase works on what the one before it found.
struct Phase {
    InstallPhase phase;
    std::function<std::uint64_t()> count;
    std::function<void(std::uint64_t item, std::uint64_t total)> step;
};

// Whether the destination lacks the file or holds it with another length.
bool needs_copy(const fs::path& source, const fs::path& destination) {
    auto existing = platform::file_info(destination);
    if (!existing) return true;
    auto original = platform::file_info(source);
    return (original ? original->length : 0) != existing->length;
}

// Whether a manifest entry at its place in the destination must come from
// the patch server.
bool needs_patch(const fs::path& full, const ManifestEntry& entry) {
    auto info = platform::file_info(full);
    if (!info || !platform::check_readable(full)) return true;
    return info->length != entry.size;
}

// Where a manifest entry's file goes; a text the path rule refuses names no
// file there and stays apart by its own text.
fs::path entry_place(const fs::path& dest, const std::string& file) {
    return join_relative_path(dest, file).value_or(dest / file);
}

// The files the install has not put in place, each once, by its last step: a
// failed copy or download puts one here; a later download, or a scan that
// finds it whole, takes it out again.
class NotInstalled {
public:
    void record(const fs::path& file, bool in_place) {
        if (in_place)
            files_.erase(file);
        else
            files_.insert(file);
    }
    std::uint64_t count() const { return files_.size(); }

private:
    std::set<fs::path> files_;
};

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
    while (named.has_relative_path() && (named.filename().empty() || named.filename() == "."))
        named = named.parent_path();
    fs::path parent = named.has_relative_path() ? named.parent_path() : named;
    if (platform::file_info(parent)) return Json{{"ok", true}};
    return refuse(invalid_destination_message(destDir));
}

namespace {

// The install from its checks to its end or its cancel; a failure before the
// first phase is left to the caller to report.
Result<> install(Operation& operation, const std::string& sourceDir, const std::string& destDir) {
    const AppHandle& app = operation.app();
    if (!is_full_path(sourceDir)) return fail(invalid_source_message(sourceDir));
    const fs::path source(sourceDir);
    if (!platform::file_info(source)) return fail("Source folder does not exist.");
    if (!is_full_path(destDir)) return fail(invalid_destination_message(destDir));
    const fs::path dest(destDir);
    if (auto info = platform::file_info(dest)) {
        if (!info->is_directory) return fail(invalid_destination_message(destDir));
    } else {
        TRY(with_context("Could not create the destination folder: ", platform::create_folders(dest)));
        if (!platform::is_folder(dest)) return fail(invalid_destination_message(destDir));
    }

    const Manifest manifest = TRY(fetch_manifest(app));
    operation.clear_cancel();

    // A source that cannot be listed (a file, a folder it may not read)
    // brings nothing, and one whose listing broke part-way the names gathered
    // before the break: the scan after the copies finds whatever is missing
    // and the patch server has it.
    auto listed = list_files(source);
    const std::vector<ListedName> names = listed ? std::move(listed->names) : std::vector<ListedName>{};

    FolderCopy copy{source, dest, {}, "copy", &emit_install_copy_progress};
    const auto& entries = manifest.files;
    std::vector<const ManifestEntry*> to_patch;
    // Only the files that arrived count as patched: a failed download is no patch.
    std::uint64_t patched = 0;
    NotInstalled not_installed;

    const Phase phases[] = {
        {InstallPhase::prescanning, [&] { return std::uint64_t(names.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ListedName& name = names[item];
             if (needs_copy(source / name.name, dest / name.name)) copy.names.push_back(&name);
             operation.send(operation.payload(item + 1, total, name.text).to_copy(copy.names.size()));
         }},
        {InstallPhase::copying, [&] { return std::uint64_t(copy.names.size()); },
         [&](std::uint64_t item, std::uint64_t) {
             not_installed.record(dest / copy.names[item]->name, copy.step(operation, item));
         }},
        {InstallPhase::scanning, [&] { return std::uint64_t(entries.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ManifestEntry& entry = entries[item];
             const auto full = join_relative_path(dest, entry.file);
             if (!full || needs_patch(*full, entry))
                 to_patch.push_back(&entry);
             else
                 not_installed.record(*full, true);  // a failed copy left it whole after all
             operation.send(operation.payload(item + 1, total, entry.file).to_patch(to_patch.size()));
         }},
        {InstallPhase::patching, [&] { return std::uint64_t(to_patch.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ManifestEntry& entry = *to_patch[item];
             // The manifest's size is what the scan measures the file by: a
             // body of another length (one the close cut short, say) is no patch.
             auto download = [&](const TransferContext& context) {
                 return download_client_file(dest, context, &emit_install_patch_progress, entry.size);
             };
             const bool arrived = operation.transfer(item, total, entry.file, "download", download);
             if (arrived) ++patched;
             not_installed.record(entry_place(dest, entry.file), arrived);
         }},
    };
    for (const Phase& phase : phases) {
        operation.enter(phase.phase);
        const std::uint64_t total = phase.count();
        if (!operation.run(total, [&](std::uint64_t item) { phase.step(item, total); })) return {};
    }
    const std::uint64_t patch_total = to_patch.size();

    const std::string exe(CLIENT_EXE_NAME);
    operation.enter(InstallPhase::exe);
    const bool exe_arrived = operation.transfer(0, 1, exe, "download", [&](const TransferContext& context) {
        return download_file(patch_url(app.endpoint, "/client-exe/" + exe), dest / exe, context,
                             &emit_install_exe_progress);
    });
    not_installed.record(dest / exe, exe_arrived);

    // detect_client_exe prefers CLIENT_EXE_NAME, the name the download just
    // wrote.
    const std::string exe_name = detect_client_exe(dest).value_or("");
    const auto saved = update_config(app, [&](Config& config) {
        config.clientPath = destDir;
        config.clientExeName = exe_name;
        config.hasInstalled = true;
    });
    // The page's end line counts the files not in place and, where the client
    // program is among them, says that a scan (of the manifest's files) would
    // not bring it.
    auto end = operation.end_at(patch_total, patch_total)
                   .phase(InstallPhase::done)
                   .patched_count(patched)
                   .not_installed_count(not_installed.count())
                   .client_exe_failed(!exe_arrived);
    if (saved)
        operation.finish(end.client_path(destDir).client_exe_name(exe_name));
    else
        operation.fail(std::move(end), std::string(SETTINGS_NOT_SAVED) + saved.error());
    return {};
}

}  // namespace

void emit_install_copy_progress(const TransferContext& context, std::uint32_t percent) {
    emit_transfer_progress(context, INSTALL_PROGRESS, InstallPhase::copying, percent);
}

void emit_install_patch_progress(const TransferContext& context, std::uint32_t percent) {
    emit_transfer_progress(context, INSTALL_PROGRESS, InstallPhase::patching, percent);
}

// The client program's payloads name it in place of the context's item.
void emit_install_exe_progress(const TransferContext& context, std::uint32_t percent) {
    emit_progress(context.app, INSTALL_PROGRESS,
                  item_payload(InstallPhase::exe, 0, 1, CLIENT_EXE_NAME).file_progress(percent));
}

Json run_install_from_swg(const AppHandle& app, const PatchOptions& options, const std::string& sourceDir,
                          const std::string& destDir) {
    Operation operation(app, options, INSTALL_OPERATION);
    if (auto installed = install(operation, sourceDir, destDir); !installed) operation.fail(installed.error());
    return nullptr;
}

}  // namespace halvorn

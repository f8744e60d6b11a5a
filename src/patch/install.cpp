#include "patch/install.hpp"

#include <algorithm>
#include <functional>
#include <map>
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
#include "platform/pe_image.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"

namespace halvorn {
namespace {

// Picked folders are full paths; an empty or relative one would resolve
// against whatever the launcher's working folder happens to be.
bool is_full_path(std::string_view text) { return !text.empty() && fs::path(text).is_absolute(); }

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
    void record(const fs::path& file, FileOutcome outcome) {
        if (outcome == FileOutcome::in_place)
            files_.erase(file);
        else
            files_[file] = outcome;
    }
    std::uint64_t count() const { return files_.size(); }
    // Whether the disk had no room for one of them.
    bool for_want_of_space() const {
        return std::ranges::any_of(files_, [](const auto& file) { return file.second == FileOutcome::no_room; });
    }

private:
    std::map<fs::path, FileOutcome> files_;
};

// What the source must be: a folder for the check before the install; for
// the install itself any entry, since one that lists nothing brings nothing
// and the manifest brings the rest.
enum class SourceNeed : std::uint8_t { folder, entry };

// The one rule for the two picked folders, before the install and in it: both
// full paths, the source as `need` says, and a destination that is a folder or
// names nothing yet. Answers whether the destination exists.
Result<bool> check_folders(const std::string& sourceDir, const std::string& destDir, SourceNeed need) {
    if (!is_full_path(sourceDir)) return fail(invalid_source_message(sourceDir));
    if (need == SourceNeed::folder && !platform::is_folder(sourceDir)) return fail(invalid_source_message(sourceDir));
    if (need == SourceNeed::entry && !platform::file_info(sourceDir)) return fail("Source folder does not exist.");
    if (!is_full_path(destDir)) return fail(invalid_destination_message(destDir));
    const auto info = platform::file_info(destDir);
    if (info && !info->is_directory) return fail(invalid_destination_message(destDir));
    return info.has_value();
}

// The folder a destination that names nothing yet would be made in.
// "/games/new/" and "/games/new/." name the folder new, whose parent is
// /games: the parent is taken without the trailing separator.
fs::path parent_folder(const fs::path& dest) {
    fs::path named = dest;
    while (named.has_relative_path() && (named.filename().empty() || named.filename() == "."))
        named = named.parent_path();
    return named.has_relative_path() ? named.parent_path() : named;
}

// The client program counts only as a whole Windows program: a page the
// server answered with, or a body the close cut short, is none.
Result<> check_client_program(const fs::path& received) {
    auto image = platform::read_windows_image(received);
    if (!image) return fail("not a whole Windows program: " + image.error());
    return {};
}

// One phase of the install: its items are counted when it begins, since each
// phase works on what the one before it found.
struct Phase {
    InstallPhase phase;
    std::function<std::uint64_t()> count;
    std::function<void(std::uint64_t item, std::uint64_t total)> step;
};

// The install from its first phase to its end: what each phase finds for the
// next, and the files not in place.
class InstallRun {
public:
    InstallRun(Operation& operation, const fs::path& source, const fs::path& dest, const Manifest& manifest)
        : operation_(operation),
          dest_(dest),
          entries_(manifest.files),
          names_(listed_names(source)),
          copy_{source, dest, {}, "copy", &emit_install_copy_progress} {}

    // The four phases over the files, in order; false when a cancel ended the
    // install in one of them.
    bool run_phases();
    // The client program, whatever a cancel says meanwhile.
    void download_client_program();
    // The settings pointed at the destination, then the end payload.
    void finish(const std::string& destDir);

private:
    // A source that cannot be listed (a file, a folder it may not read)
    // brings nothing, and one whose listing broke part-way the names gathered
    // before the break: the scan after the copies finds whatever is missing
    // and the patch server has it.
    static std::vector<ListedName> listed_names(const fs::path& source) {
        auto listed = list_files(source);
        return listed ? std::move(listed->names) : std::vector<ListedName>{};
    }

    Operation& operation_;
    const fs::path dest_;
    const std::vector<ManifestEntry>& entries_;
    const std::vector<ListedName> names_;
    FolderCopy copy_;
    std::vector<const ManifestEntry*> to_patch_;
    // Only the files that arrived count as patched: a failed download is no patch.
    std::uint64_t patched_ = 0;
    NotInstalled not_installed_;
    bool exe_failed_ = false;
};

bool InstallRun::run_phases() {
    const Phase phases[] = {
        {InstallPhase::prescanning, [&] { return std::uint64_t(names_.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ListedName& name = names_[item];
             if (needs_copy(copy_.from / name.name, dest_ / name.name)) copy_.names.push_back(&name);
             operation_.send(operation_.payload(item + 1, total, name.text).to_copy(copy_.names.size()));
         }},
        {InstallPhase::copying, [&] { return std::uint64_t(copy_.names.size()); },
         [&](std::uint64_t item, std::uint64_t) {
             not_installed_.record(dest_ / copy_.names[item]->name, copy_.step(operation_, item));
         }},
        {InstallPhase::scanning, [&] { return std::uint64_t(entries_.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ManifestEntry& entry = entries_[item];
             const auto full = join_relative_path(dest_, entry.file);
             if (!full || needs_patch(*full, entry))
                 to_patch_.push_back(&entry);
             else
                 not_installed_.record(*full, FileOutcome::in_place);  // a failed copy left it whole after all
             operation_.send(operation_.payload(item + 1, total, entry.file).to_patch(to_patch_.size()));
         }},
        {InstallPhase::patching, [&] { return std::uint64_t(to_patch_.size()); },
         [&](std::uint64_t item, std::uint64_t total) {
             const ManifestEntry& entry = *to_patch_[item];
             // The manifest's size is what the scan measures the file by: a
             // body of another length (one the close cut short, say) is no patch.
             auto download = [&](const TransferContext& context) {
                 return download_client_file(dest_, context, &emit_install_patch_progress, entry.size);
             };
             const FileOutcome arrived = operation_.transfer(item, total, entry.file, "download", download);
             if (arrived == FileOutcome::in_place) ++patched_;
             not_installed_.record(entry_place(dest_, entry.file), arrived);
         }},
    };
    for (const Phase& phase : phases) {
        operation_.enter(phase.phase);
        const std::uint64_t total = phase.count();
        if (!operation_.run(total, [&](std::uint64_t item) { phase.step(item, total); })) return false;
    }
    return true;
}

void InstallRun::download_client_program() {
    const std::string exe(CLIENT_EXE_NAME);
    operation_.enter(InstallPhase::exe);
    const FileOutcome arrived = operation_.transfer(0, 1, exe, "download", [&](const TransferContext& context) {
        return download_file(patch_url(operation_.app().endpoint, "/client-exe/" + exe), dest_ / exe, context,
                             &emit_install_exe_progress, std::nullopt, &check_client_program);
    });
    not_installed_.record(dest_ / exe, arrived);
    exe_failed_ = arrived != FileOutcome::in_place;
}

void InstallRun::finish(const std::string& destDir) {
    // detect_client_exe prefers CLIENT_EXE_NAME, the name the download just
    // wrote (or one already there, which a failed download kept).
    const std::string exe_name = detect_client_exe(dest_).value_or("");
    const auto saved = update_config(operation_.app(), [&](Config& config) {
        config.clientPath = destDir;
        config.clientExeName = exe_name;
        config.hasInstalled = true;
    });
    // The page's end line counts the files not in place and, where the client
    // program is among them, says that a scan (of the manifest's files) would
    // not bring it; where the disk had no room, it says so.
    const std::uint64_t patch_total = to_patch_.size();
    auto end = operation_.end_at(patch_total, patch_total)
                   .phase(InstallPhase::done)
                   .patched_count(patched_)
                   .not_installed_count(not_installed_.count())
                   .client_exe_failed(exe_failed_);
    if (not_installed_.for_want_of_space()) end.disk_full();
    if (saved)
        operation_.finish(end.client_path(destDir).client_exe_name(exe_name));
    else
        operation_.fail(std::move(end), std::string(SETTINGS_NOT_SAVED) + saved.error());
}

}  // namespace

std::string invalid_source_message(std::string_view sourceDir) {
    return "Source directory: \"" + std::string(sourceDir) + "\" is not valid.";
}

std::string invalid_destination_message(std::string_view destDir) {
    return "Destination: \"" + std::string(destDir) + "\" is not valid.";
}

Json check_install_directories(const std::string& sourceDir, const std::string& destDir) {
    const auto exists = check_folders(sourceDir, destDir, SourceNeed::folder);
    if (exists && (*exists || platform::file_info(parent_folder(destDir)))) return Json{{"ok", true}};
    return Json{{"ok", false}, {"error", exists ? invalid_destination_message(destDir) : exists.error()}};
}

namespace {

// The install from its checks to its end or its cancel; a failure before the
// first phase is left to the caller to report.
Result<> install(Operation& operation, const std::string& sourceDir, const std::string& destDir) {
    const fs::path dest(destDir);
    if (!TRY(check_folders(sourceDir, destDir, SourceNeed::entry))) {
        TRY(with_context("Could not create the destination folder: ", platform::create_folders(dest)));
        if (!platform::is_folder(dest)) return fail(invalid_destination_message(destDir));
    }
    const Manifest manifest = TRY(fetch_manifest(operation.app()));
    operation.clear_cancel();

    InstallRun run(operation, sourceDir, dest, manifest);
    if (!run.run_phases()) return {};
    run.download_client_program();
    run.finish(destDir);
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

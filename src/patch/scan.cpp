// The full scan of the client folder against the manifest. The command body
// `run_full_scan` is declared with the other commands (patch/commands.hpp).
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "patch/commands.hpp"
#include "patch/manifest.hpp"
#include "patch/operation.hpp"
#include "patch/progress.hpp"
#include "patch/relative_path.hpp"
#include "platform/file_info.hpp"
#include "settings/client.hpp"

namespace halvorn {
namespace {

constexpr std::string_view FILE_MISSING = "File is missing";

// The verdict on one probe; an open and its fstat tell all four verdicts.
std::string issue_of(const std::optional<platform::FileProbe>& probe, std::uint64_t expected_size) {
    if (!probe) return std::string(FILE_MISSING);
    if (!probe->readable) return "Unable to read file";
    const std::uint64_t length = probe->info.length;
    if (length == 0) return "File is empty (0 bytes)";
    if (length != expected_size)
        return "Size mismatch (expected " + std::to_string(expected_size) + ", got " + std::to_string(length) + ")";
    return {};
}

// The scan of the client folder against the manifest, to its end or its
// cancel; a failure before the first entry is left to the caller to report.
Result<> scan(Operation& operation) {
    const AppHandle& app = operation.app();
    const fs::path client = TRY(client_folder(app, ClientFolderNeed::present));
    const Manifest manifest = TRY(fetch_manifest(app));

    const auto& entries = manifest.files;
    const std::uint64_t n = entries.size();
    operation.clear_cancel();

    std::vector<std::string> flagged;
    // Each entry's full path is built as text in one reused buffer: the client
    // folder, then the checked relative path.
    std::string full = client.native();
    if (!full.empty() && full.back() != '/') full += '/';
    const std::size_t prefix = full.size();
    // Manifests list a folder's files together: the folder is made sure of and
    // held open once for a run of its files, which are then probed by name.
    std::string held_path;
    std::optional<platform::ProbeFolder> held;
    // One payload serves every entry: it always has the same keys, so only
    // their values change.
    ProgressPayload step(false);
    const auto check = [&](std::uint64_t i) {
        const auto& entry = entries[i];
        std::string issue;
        full.resize(prefix);
        if (append_checked_relative_path(full, entry.file)) {
            const std::size_t slash = full.rfind('/');
            const std::string_view folder(full.data(), slash);
            if (!held || folder != held_path) {
                held.reset();
                held_path.assign(folder);
                held = platform::ProbeFolder::open(held_path.c_str());
                // The scan makes room for the repair: missing parent folders are created.
                if (!held && platform::create_folders(fs::path(held_path)))
                    held = platform::ProbeFolder::open(held_path.c_str());
            }
            issue =
                issue_of(held ? held->probe(full.c_str() + slash + 1) : platform::probe_file(full.c_str()), entry.size);
        } else {
            issue = std::string(FILE_MISSING);
        }
        if (!issue.empty()) flagged.push_back(entry.file);
        step.current(i + 1)
            .total(n)
            .file(entry.file)
            .flagged(!issue.empty())
            .flagged_count(static_cast<std::uint32_t>(flagged.size()))
            .issue(issue);
        operation.send(step);
        std::this_thread::sleep_for(operation.options().scan_pause);
    };
    const auto flagged_so_far = [&](ProgressPayload end) {
        return end.flagged_count(static_cast<std::uint32_t>(flagged.size())).flagged_files(flagged);
    };
    // A cancelled scan's end names no file.
    if (operation.run(n, check,
                      [&](std::uint64_t i) { return flagged_so_far(ProgressPayload(true).current(i).total(n)); }))
        operation.finish(flagged_so_far(operation.end_at(n, n)));
    return {};
}

}  // namespace

Json run_full_scan(const AppHandle& app, const PatchOptions& options) {
    Operation operation(app, options, SCAN_OPERATION);
    if (auto scanned = scan(operation); !scanned) operation.fail(operation.end_before_items(), scanned.error());
    return nullptr;
}

}  // namespace halvorn

#include "patch/scan.hpp"

#include <thread>
#include <vector>

#include "patch/commands.hpp"
#include "patch/manifest.hpp"
#include "patch/progress.hpp"
#include "platform/file_info.hpp"

namespace halvorn {
namespace {

constexpr std::string_view FILE_MISSING = "File is missing";

void send_failure(const AppHandle& app, std::string_view error) {
    emit_progress(app, SCAN_PROGRESS,
                  ProgressPayload(true).current(0).total(0).file("").error(error).flagged_count(0));
}

}  // namespace

std::optional<fs::path> recorded_client_folder(const Config& config) {
    if (config.clientPath.empty()) return std::nullopt;
    fs::path folder(config.clientPath);
    if (!platform::file_info(folder)) return std::nullopt;
    return folder;
}

std::string scan_issue(const fs::path& full_path, std::uint64_t expected_size) {
    auto info = platform::file_info(full_path);
    if (!info) return std::string(FILE_MISSING);
    if (!platform::check_readable(full_path)) return "Unable to read file";
    if (info->length == 0) return "File is empty (0 bytes)";
    if (info->length != expected_size)
        return "Size mismatch (expected " + std::to_string(expected_size) + ", got " + std::to_string(info->length) + ")";
    return {};
}

Json run_full_scan(const AppHandle& app) {
    auto client = recorded_client_folder(load_config(app));
    if (!client) {
        send_failure(app, CLIENT_FOLDER_NOT_SET);
        return nullptr;
    }
    auto manifest = fetch_manifest(app);
    if (!manifest) {
        send_failure(app, manifest.error());
        return nullptr;
    }
    const auto& entries = manifest->files;
    const std::uint64_t n = entries.size();
    clear_cancel(app);

    std::vector<std::string> flagged;
    // Manifests list a folder's files together: make sure of each folder once
    // in a row rather than once per file.
    fs::path ensured_folder;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (cancel_is_requested(app)) {
            emit_progress(app, SCAN_PROGRESS,
                          ProgressPayload(true).cancelled().current(i).total(n).flagged_count(
                              static_cast<std::uint32_t>(flagged.size())).flagged_files(flagged));
            return nullptr;
        }
        const auto& entry = entries[i];
        std::string issue;
        if (auto full = join_relative_path(*client, entry.file)) {
            // The scan makes room for the repair: missing parent folders are created.
            fs::path folder = full->parent_path();
            if (folder != ensured_folder && platform::create_folders(folder)) ensured_folder = std::move(folder);
            issue = scan_issue(*full, entry.size);
        } else {
            issue = std::string(FILE_MISSING);
        }
        if (!issue.empty()) flagged.push_back(entry.file);
        emit_progress(app, SCAN_PROGRESS,
                      ProgressPayload(false)
                          .current(i + 1)
                          .total(n)
                          .file(entry.file)
                          .flagged(!issue.empty())
                          .flagged_count(static_cast<std::uint32_t>(flagged.size()))
                          .issue(issue));
        std::this_thread::sleep_for(app.endpoint.scan_pause);
    }
    emit_progress(app, SCAN_PROGRESS,
                  ProgressPayload(true).current(n).total(n).file("").flagged_count(
                      static_cast<std::uint32_t>(flagged.size())).flagged_files(flagged));
    return nullptr;
}

}  // namespace halvorn

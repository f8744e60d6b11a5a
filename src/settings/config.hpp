#pragma once
// The launcher's settings record and its file `launcher-config.json`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

// The keys and their order (the file's and the array form's) are those of the
// fields table in config.cpp, which every reader and writer walks.
struct Config {
    std::string clientPath;
    std::string clientExeName;
    std::uint32_t fps = 60;
    std::uint32_t ramMb = 2048;
    std::uint32_t cameraZoom = 64;
    bool multiInstance = false;
    bool hasInstalled = false;
    bool saveUsername = false;
    std::string savedUsername;
    std::optional<std::string> manifestVersion;

    bool operator==(const Config&) const = default;
};

// Application data folder joined with `launcher-config.json`; nothing when the
// application data folder cannot be resolved.
std::optional<fs::path> config_path(const AppHandle& app);

// Never fails: a missing, unreadable or invalid file gives the default record.
Config load_config(const AppHandle& app);

// Writes the whole record through a temporary file renamed over the settings
// file, so no reader ever sees a partial file. True when it was written.
bool save_config_file(const AppHandle& app, const Config& config);

// Read, change and write back under the process-wide settings lock, so two
// writers never interleave. True when the write succeeded.
bool update_config(const AppHandle& app, const std::function<void(Config&)>& change);

// The strict record readers.
Result<Config> read_config_json(std::string_view text);
Result<Config> read_config_map(const Json& object);
Result<Config> read_config_seq(const Json& array);

// The record as the page sees it (keys sorted).
Json config_to_json(const Config& config);
// The exact bytes of the settings file for a record.
std::string config_file_text(const Config& config);

}  // namespace halvorn

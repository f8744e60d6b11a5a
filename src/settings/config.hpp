#pragma once
// The settings store: the file `launcher-config.json` in the application data
// folder, read afresh by every command that needs it and written whole.
#include <functional>
#include <optional>
#include <string_view>

#include "core/app_handle.hpp"
#include "settings/config_record.hpp"

namespace halvorn {

// The failure of a settings file that has no place to be.
inline constexpr std::string_view APP_DATA_FOLDER_NOT_FOUND = "Application data folder not found.";

// What a failed write's message begins with, before the system's reason.
inline constexpr std::string_view SETTINGS_NOT_SAVED = "Could not save the settings: ";

// The application data folder joined with `name`; nothing when the application
// data folder cannot be resolved.
std::optional<fs::path> app_data_path(const AppHandle& app, std::string_view name);

// The application data folder joined with `launcher-config.json`.
std::optional<fs::path> config_path(const AppHandle& app);

// Never fails: a missing, unreadable or invalid file gives the default record.
Config load_config(const AppHandle& app);

// Writes the whole record through a temporary file renamed over the settings
// file, so no reader ever sees a partial file.
Result<> save_config_file(const AppHandle& app, const Config& config);

// Read, change and write back under the process-wide settings lock, so two
// writers never interleave. The change must not reach the store itself.
Result<> update_config(const AppHandle& app, const std::function<void(Config&)>& change);

}  // namespace halvorn

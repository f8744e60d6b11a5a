#pragma once
// Presets: named copies of a profile's input settings, kept in the
// application data folder.
#include <optional>

#include "core/app_handle.hpp"

namespace halvorn {

// Application data folder joined with "presets"; not created here. Nothing
// when the application data folder cannot be resolved.
std::optional<fs::path> presets_dir(const AppHandle& app);

}  // namespace halvorn

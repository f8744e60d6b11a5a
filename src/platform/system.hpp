#pragma once
// The real operating-system services and folders behind the application handle.
#include <filesystem>
#include <optional>

#include "core/app_handle.hpp"

namespace halvorn::platform {

inline constexpr std::string_view APP_IDENTIFIER = "com.swghalvorn.launcher";

// $XDG_CONFIG_HOME (when set to an absolute path) else $HOME/.config, joined
// with the identifier; nothing when neither can be found.
std::optional<std::filesystem::path> app_data_dir_from(const char* xdg_config_home, const char* home);

// The signal dispositions the launcher runs with, set once at start. SIGXFSZ
// is ignored: a write past a file-size limit then fails ("File too large (os
// error 27)") like any failed write, and its temporary file is removed,
// instead of ending the launcher. Programs it starts get the default back.
void set_up_process_signals();

}  // namespace halvorn::platform

namespace halvorn {

// The application data folder from this process's environment.
std::optional<fs::path> default_app_data_dir();

// Starting programs, the setup program, the default handler and the clock.
SystemServices default_system_services();

}  // namespace halvorn

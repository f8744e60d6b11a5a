/*
 * Supplies the launcher's real system services: the data folder taken from the environment, the
 * signal setup, and a SystemServices whose callbacks forward to the platform's program starters,
 * the default-handler opener and the wall clock. default_app_data_dir reads XDG_CONFIG_HOME and
 * HOME and hands them to app_data_dir_from, which prefers the first when it is absolute.
 */
#include "platform/system.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/open_default.hpp"
#include "platform/process.hpp"
#include "platform/setup_launch.hpp"

namespace halvorn::platform {

std::optional<std::filesystem::path> app_data_dir_from(const char* xdg_config_home, const char* home) {
    // A relative value is not a valid config home and is ignored.
    if (xdg_config_home && xdg_config_home[0] == '/') return std::filesystem::path(xdg_config_home) / APP_IDENTIFIER;
    // An absolute HOME of /home/u gives /home/u/.config/com.swghalvorn.launcher; a relative or
    // unset one gives nothing.
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config" / APP_IDENTIFIER;
    return std::nullopt;
}

void set_up_process_signals() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace halvorn::platform

namespace halvorn {

std::optional<fs::path> default_app_data_dir() {
    return platform::app_data_dir_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

SystemServices default_system_services() {
    SystemServices services;
    services.start_program = [](const fs::path& program, const fs::path& dir) {
        return platform::start_program(program, dir);
    };
    services.start_setup = [](const fs::path& program, const fs::path& dir) {
        return platform::start_setup_program(program, dir);
    };
    services.open_with_default = [](const std::string& target) { return platform::open_with_default_handler(target); };
    services.now_ms = []() -> std::uint64_t {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // A clock set before the epoch yields a negative count, which is clamped to 0 so the
        // unsigned cast cannot wrap.
        return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
    };
    return services;
}

}  // namespace halvorn

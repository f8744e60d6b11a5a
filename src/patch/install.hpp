#pragma once
// Install from an existing installation. The command bodies
// `check_install_directories` and `run_install_from_swg` are declared with the
// other commands (patch/commands.hpp).
#include <string>
#include <string_view>

namespace halvorn {

// The client program that the install downloads and records.
inline constexpr std::string_view default_client_exe_name = "SWGEmu.exe";

std::string invalid_source_message(std::string_view sourceDir);
std::string invalid_destination_message(std::string_view destDir);

}  // namespace halvorn

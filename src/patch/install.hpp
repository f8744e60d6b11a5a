#pragma once
// Install from an existing installation. The command bodies
// `check_install_directories` and `run_install_from_swg` are declared with the
// other commands (patch/commands.hpp).
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/transfer.hpp"

namespace halvorn {

std::string invalid_source_message(std::string_view sourceDir);
std::string invalid_destination_message(std::string_view destDir);

// The install's progress reporters: a copy of its copying step, a download of
// its patching step and the download of the client program.
void emit_install_copy_progress(const TransferContext& context, std::uint32_t percent);
void emit_install_patch_progress(const TransferContext& context, std::uint32_t percent);
void emit_install_exe_progress(const TransferContext& context, std::uint32_t percent);

}  // namespace halvorn

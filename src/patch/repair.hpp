#pragma once
// The repair: the listed client files downloaded again. The command body
// `start_repair` is declared with the other commands (patch/commands.hpp).
#include <cstdint>
#include <string_view>

#include "patch/transfer.hpp"

namespace halvorn {

// What follows "Failed to download {}: " for a path that may not be used.
inline constexpr std::string_view REFUSED_PATH = "not a valid client file path";

// The repair's progress reporter for a download.
void emit_repair_download_progress(const TransferContext& context, std::uint32_t percent);

}  // namespace halvorn

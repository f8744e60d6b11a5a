#pragma once
// The client folder move: the client folder's files copied into a new folder,
// which then becomes the client folder. The command body
// `start_move_directory` is declared with the other commands (patch/commands.hpp).
#include <cstdint>
#include <string>

#include "patch/transfer.hpp"

namespace halvorn {

// The end message when files failed to copy and the settings were left alone.
std::string move_failed_message(std::uint64_t failed, std::uint64_t total);

// The move's progress reporter for a copy.
void emit_move_progress(const TransferContext& context, std::uint32_t percent);

}  // namespace halvorn

#pragma once
// The repair: the listed client files downloaded again. The command body
// `start_repair` is declared with the other commands (patch/commands.hpp).
#include <string_view>

namespace halvorn {

// What follows "Failed to download {}: " for a path that may not be used.
inline constexpr std::string_view REFUSED_PATH = "not a valid client file path";

}  // namespace halvorn

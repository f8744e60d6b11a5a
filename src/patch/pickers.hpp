#pragma once
// The folder pickers and the client folder change. The command bodies
// themselves are declared with the other commands (patch/commands.hpp).
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

// Shows the folder dialog through the handle and blocks until it answered: the
// chosen folder as UTF-8 text, or nothing when it was closed without a choice
// or could not be shown.
std::optional<std::string> pick_folder_and_wait(const AppHandle& app);

}  // namespace halvorn

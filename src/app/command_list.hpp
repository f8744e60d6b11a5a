#pragma once
// The page protocol's commands, each written once: its name, its argument keys,
// where it runs and its body. The dispatcher's table, its tests and the event
// benchmark all take this list; `cancel_operation` is the dispatcher's own.
#include <vector>

#include "shell/command_table.hpp"

namespace halvorn {

std::vector<Command> launcher_commands();

}  // namespace halvorn

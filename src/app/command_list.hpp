#pragma once
// The page protocol's commands, each written once: its name, its argument keys,
// where it runs and its body. The dispatcher's table, its tests and the event
// benchmark all take this list; `cancel_operation` is the dispatcher's own.
#include <string>
#include <vector>

#include "patch/options.hpp"
#include "shell/command_table.hpp"

namespace halvorn {

// The patch service's bodies take `patch` (its cancel flag, the scan's pace,
// the free-space reserve, the galaxies' ports).
std::vector<Command> launcher_commands(const PatchOptions& patch);

// The names the page may use, one JSON text for its shell interface: `commands`,
// every name the dispatcher answers (`cancel_operation` last), `events`, the
// progress event of each long operation under its command's name, and `texts`,
// the native side's words the page shows (`operationEnded`: for an operation
// whose answer came without its final payload).
std::string page_names();

}  // namespace halvorn

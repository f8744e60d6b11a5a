#pragma once
// The shell's own facility commands, one row each: the page's event listeners,
// the window's operations, the message box and the link opener.
#include <vector>

#include "shell/bridge.hpp"
#include "shell/command_table.hpp"
#include "shell/outbox.hpp"

namespace halvorn {

// The facility through which the page listens to an event.
inline constexpr std::string_view LISTEN_COMMAND = "event|listen";

// The rows serve the listeners of `pump` and the window through `hooks`; both
// must outlive them.
std::vector<FacilityCommand> facility_commands(BatchPump& pump, const BridgeHooks& hooks);

}  // namespace halvorn

#pragma once
// The shell's own facility commands, one row each: its key, the permission of
// the window's capability that allows it, and its body. The rows are the only
// place a facility command is written: the bridge serves them, and the
// composition root hands their permissions to the context, whose capability
// is built from them.
#include <span>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/command_table.hpp"
#include "shell/outbox.hpp"
#include "shell/running_operations.hpp"

namespace halvorn {

// What a facility body serves through: the page's listeners, the window, and
// the long operations' records, whose follower may be the new listener.
struct FacilityScope {
    BatchPump& pump;
    const BridgeHooks& hooks;
    RunningOperations& running;
};

// Answers through `reply`, at once or later (a message box when it is
// closed); an error is its rejection.
using FacilityBody = Result<> (*)(const FacilityScope& scope, const Payload& args, const ReplyChannel& reply);

struct FacilityRow {
    std::string_view key;  // "<facility>|<command>"
    // A permission reference of the capability ("core:window:allow-close");
    // a set may allow more commands than the rows serve, and those are
    // answered "not supported".
    std::string_view permission;
    FacilityBody body;
};

std::span<const FacilityRow> facility_rows();

// The permissions the rows name, each once, in the rows' order: what the
// window's capability grants.
std::vector<std::string_view> facility_permissions();

// The rows bound to the listeners of `pump`, the window through `hooks` and
// the records of `running`; all three must outlive them.
std::vector<FacilityCommand> facility_commands(BatchPump& pump, const BridgeHooks& hooks, RunningOperations& running);

}  // namespace halvorn

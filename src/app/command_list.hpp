#pragma once
// The page protocol's commands bound to their real bodies.
#include <vector>

#include "shell/dispatcher.hpp"

namespace halvorn {

std::vector<NamedBody> launcher_commands();

}  // namespace halvorn

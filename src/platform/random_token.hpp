#pragma once
// Secrets of one run, from the system's random source.
#include <string>

#include "core/result.hpp"

namespace halvorn::platform {

// A secret of this run, 32 hexadecimal characters from the system's random source.
Result<std::string> random_token();

}  // namespace halvorn::platform

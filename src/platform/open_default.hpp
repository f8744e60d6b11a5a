#pragma once
// Opening a web address or a path with the program the user chose for it.
#include <string>

#include "core/result.hpp"

namespace halvorn::platform {

// The address handed to the desktop for `target`: a text that begins with
// "/", or has no address scheme, is a path and becomes a file address;
// anything else is taken as an address and passed on unchanged.
std::string default_handler_uri(const std::string& target);

// The target goes to the desktop's default-handler lookup as one whole text,
// never through a shell. Returns once the handler was started.
Result<> open_with_default_handler(const std::string& target);

}  // namespace halvorn::platform

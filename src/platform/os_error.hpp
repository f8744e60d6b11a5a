#pragma once
// System failures read "{system message} (os error {n})", the way every
// message that wraps a failed file, process or socket operation shows them.
#include <string>
#include <system_error>

namespace halvorn::platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);
// The text for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace halvorn::platform

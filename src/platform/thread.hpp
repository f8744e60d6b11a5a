#pragma once
// Threads with a stack size of our choosing, which std::thread cannot give.
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/result.hpp"

namespace halvorn::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and the given name
// (cut to the system's limit), and waits until it has ended. `body` must not
// throw. Fails with the system's text when the thread cannot be created.
Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name, std::function<void()> body);

}  // namespace halvorn::platform

#pragma once
// The loop behind every "write all of these bytes" of the platform layer:
// retried on EINTR, a zero-length write treated as the stream refusing more.
#include <sys/types.h>

#include <cerrno>
#include <string_view>

#include "core/result.hpp"
#include "platform/os_error.hpp"

namespace halvorn::platform {

// `write_some(data, size)` writes a prefix and answers its length, or -1 with errno.
template <class WriteSome>
Result<> write_all_with(std::string_view bytes, WriteSome&& write_some) {
    while (!bytes.empty()) {
        const ssize_t n = write_some(bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        if (n == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace halvorn::platform

#include "platform/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace halvorn::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Result<Fd> Fd::open(const char* path, int flags, mode_t mode) {
    Fd fd(::open(path, flags | O_CLOEXEC, mode));
    if (!fd) return fail(last_os_error_text());
    return fd;
}

Result<> Fd::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return fail(last_os_error_text());
    return {};
}

void Fd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace halvorn::platform

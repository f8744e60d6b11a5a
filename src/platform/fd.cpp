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

DirStream& DirStream::operator=(DirStream&& other) noexcept {
    if (this != &other) {
        reset();
        dir_ = std::exchange(other.dir_, nullptr);
    }
    return *this;
}

Result<DirStream> DirStream::open(const char* path) {
    DIR* dir = ::opendir(path);
    if (!dir) return fail(last_os_error_text());
    return DirStream(dir);
}

Result<DirStream> DirStream::adopt(Fd folder) {
    DIR* dir = ::fdopendir(folder.get());
    if (!dir) return fail(last_os_error_text());
    folder.release();
    return DirStream(dir);
}

void DirStream::reset() noexcept {
    if (dir_) ::closedir(dir_);
    dir_ = nullptr;
}

}  // namespace halvorn::platform

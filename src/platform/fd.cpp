/*
 * Implements the owning wrappers. Fd closes its descriptor in reset or close, and DirStream closes
 * its DIR in reset. A move hands the handle over and leaves the source empty (-1, null, or ended),
 * so each handle is closed once. DirStream::adopt passes an Fd's descriptor to fdopendir and
 * releases it only once the stream owns it.
 */
#include "platform/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.hpp"

namespace halvorn::platform {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this check a self-move would reset, closing the very descriptor it keeps.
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
    // The descriptor is marked gone before close runs, so a failed close leaves nothing for the
    // destructor to close again.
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
        // The moved-from stream is marked ended, so next on it answers null.
        ended_ = std::exchange(other.ended_, true);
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
    // Released only after fdopendir succeeded; on failure `folder`'s destructor closes the
    // descriptor, as adopt promises.
    folder.release();
    return DirStream(dir);
}

Result<const dirent*> DirStream::next() {
    while (!ended_ && dir_) {
        // readdir answers null both at the end and on a failure; only errno,
        // cleared first, tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir_);
        if (!entry) {
            ended_ = true;
            if (errno != 0) return fail(last_os_error_text());
            break;
        }
        // Loops past "." and ".." so callers never see them.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry;
    }
    return nullptr;
}

void DirStream::reset() noexcept {
    if (dir_) ::closedir(dir_);
    dir_ = nullptr;
}

}  // namespace halvorn::platform

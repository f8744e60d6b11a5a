/*
 * Mounts a size-limited tmpfs over a temporary folder, after moving the process once into a
 * private mount namespace, and can fill that tmpfs to its last byte. The constructor stores any
 * failure text in error_ instead of throwing, and mounted_ decides whether the destructor detaches
 * the mount.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace halvorn::test {
namespace {

// Once per process: later mounts of the process stay out of everyone else's view.
std::string enter_private_mount_namespace() {
    // The static initializer runs only once, so every SmallDisk after the first reuses the first
    // attempt's outcome, success or failure alike.
    static const std::string error = [] {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return error;
}

}  // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
    error_ = enter_private_mount_namespace();
    if (!error_.empty()) return;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
        error_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

void SmallDisk::fill() const {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    // Whole 4096-byte blocks go first until a write fails or writes nothing; then single bytes
    // take the remainder smaller than a block, so no free byte is left.
    while (::write(fd, block.data(), block.size()) > 0) {}
    for (char byte = 'f'; ::write(fd, &byte, 1) == 1;) {}
    ::close(fd);
}

}  // namespace halvorn::test

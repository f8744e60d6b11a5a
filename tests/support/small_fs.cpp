/*
 * Test helpers that keep their mounts inside a private mount namespace of the calling thread.
 * SmallTmpfs mounts a tmpfs over a temporary folder, limited in bytes and optionally in inodes,
 * and can use up either one. disk_faults lists three ways a write fails on such a disk.
 * ReadOnlyMount makes a folder read-only where it is. Each constructor enters the namespace first
 * and stores any failure text in error_ rather than throwing, and mounted_ then decides whether
 * the destructor detaches the mount.
 */
#include "support/small_fs.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/file_size_limit.hpp"

namespace halvorn::test {
namespace {

// Once per thread: a mount namespace of its own whose mounts never propagate back.
std::string enter_private_mount_namespace() {
    // thread_local: each thread tries unshare once and keeps its own outcome, and later calls on
    // that thread return the cached text.
    thread_local std::string error = [] {
        if (::unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS): " + std::string(std::strerror(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "making / private: " + std::string(std::strerror(errno));
        return std::string();
    }();
    return error;
}

}  // namespace

SmallTmpfs::SmallTmpfs(std::uint64_t bytes, std::uint64_t inodes) {
    error_ = enter_private_mount_namespace();
    if (!error_.empty()) return;
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    // With 0 the nr_inodes option is left out, so the kernel's default applies; e.g.
    // bytes=1000000, inodes=5 gives "size=1000000,mode=0755,nr_inodes=5".
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    // MS_NOSUID and MS_NODEV make the mount ignore set-user-ID bits and device files.
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = "mounting a tmpfs: " + std::string(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill() const {
    const int fd = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {}
    for (char byte = 'f'; ::write(fd, &byte, 1) == 1;) {}
    ::close(fd);
}

// Creates inode-0, inode-1 and so on until open fails; O_EXCL makes each name a new file, and the
// files stay empty, so free bytes remain.
void SmallTmpfs::fill_inodes() const {
    for (int n = 0;; ++n) {
        const int fd =
            ::open((folder_ / ("inode-" + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return;
        ::close(fd);
    }
}

// Each make callback answers a holder that keeps the fault in place while it lives. The two
// no_room faults fill the disk and answer null, while the size-limit fault answers a live
// FileSizeLimit.
std::vector<DiskFault> disk_faults() {
    return {
        {"a full disk, which the free-space reserve refuses",
         [](const SmallTmpfs& disk) {
             disk.fill();
             return std::shared_ptr<void>();
         },
         "Not enough free space for ", true},
        {"no file left to make: ENOSPC",
         [](const SmallTmpfs& disk) {
             disk.fill_inodes();
             return std::shared_ptr<void>();
         },
         "No space left on device (os error 28)", true},
        {"the file-size limit", [](const SmallTmpfs&) { return std::make_shared<FileSizeLimit>(10000); },
         "File too large (os error 27)", false},
    };
}

ReadOnlyMount::ReadOnlyMount(const std::filesystem::path& folder) : folder_(folder) {
    error_ = enter_private_mount_namespace();
    if (!error_.empty()) return;
    // Binding the folder onto itself makes it a mount point of its own, which the next call can
    // remount read-only without changing the mount that holds its parent.
    if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        error_ = "bind mount: " + std::string(std::strerror(errno));
        return;
    }
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        error_ = "read-only remount: " + std::string(std::strerror(errno));
        ::umount2(folder_.c_str(), MNT_DETACH);
        return;
    }
    mounted_ = true;
}

ReadOnlyMount::~ReadOnlyMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace halvorn::test

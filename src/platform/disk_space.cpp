/*
 * Asks statvfs how many bytes of a path's file system this process may still write and how large
 * it is, retrying a call a signal interrupted.
 */
#include "platform/disk_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace halvorn::platform {

Result<DiskSpace> disk_space(const std::filesystem::path& path) {
    struct statvfs info {};
    int rc = 0;
    do {
        rc = ::statvfs(path.c_str(), &info);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(last_os_error_text());
    // statvfs counts blocks in f_frsize units; f_bsize stands in when that field reports 0.
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return DiskSpace{static_cast<std::uint64_t>(info.f_bavail) * unit,
                     static_cast<std::uint64_t>(info.f_blocks) * unit};
}

}  // namespace halvorn::platform

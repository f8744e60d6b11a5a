/*
 * Reads file metadata with stat and fstat and turns a mode into FileInfo. probe_at opens the path
 * once without blocking and reads its metadata from that descriptor; only when the open fails does
 * it fall back to fstatat, and such a file counts as unreadable. probe_file runs it against the
 * working folder, ProbeFolder against a folder descriptor held with O_PATH, so names are resolved
 * relative to it.
 */
#include "platform/file_info.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <system_error>

#include "platform/fd.hpp"
#include "platform/os_error.hpp"

namespace halvorn::platform {

namespace {

FileInfo info_of(const struct stat& st) {
    FileInfo info;
    info.is_regular = S_ISREG(st.st_mode);
    info.is_directory = S_ISDIR(st.st_mode);
    // Only a regular file has a length; a folder whose st_size is 4096 gets 0.
    info.length = info.is_regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    return info;
}

// Read-only, close-on-exec, and without blocking on a pipe or taking a terminal.
constexpr int READ_PROBE_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// `path` is taken relative to the folder `at` (AT_FDCWD: the working folder).
std::optional<FileProbe> probe_at(int at, const char* path) {
    struct stat st {};
    const Fd fd(::openat(at, path, READ_PROBE_FLAGS));
    if (!fd) {
        // The open failed but the stat worked (no read permission, say): the info is reported with
        // readable false.
        if (::fstatat(at, path, &st, 0) != 0) return std::nullopt;
        return FileProbe{false, info_of(st)};
    }
    // An fstat failing after a successful open answers an empty FileProbe (unreadable, not
    // regular, length 0), not nothing.
    if (::fstat(fd.get(), &st) != 0) return FileProbe{};
    // A folder opens with O_RDONLY, yet it is not counted as readable.
    return FileProbe{!S_ISDIR(st.st_mode), info_of(st)};
}

}  // namespace

std::optional<FileInfo> file_info(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return info_of(st);
}

std::optional<FileProbe> probe_file(const char* path) { return probe_at(AT_FDCWD, path); }

std::optional<ProbeFolder> ProbeFolder::open(const char* path) {
    Fd fd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    return ProbeFolder(std::move(fd));
}

std::optional<FileProbe> ProbeFolder::probe(const char* name) const { return probe_at(fd_.get(), name); }

Result<> check_readable(const std::filesystem::path& path) {
    const Fd fd = TRY(Fd::open(path.c_str(), READ_PROBE_FLAGS));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
    // A folder is refused with the EISDIR text, the same rule the probe uses.
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    return {};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Both device and inode must match; stat follows links, so a link to the file counts as the
    // same file.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace halvorn::platform

#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/fd.hpp"
#include "platform/file_stream.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

namespace halvorn::platform {
namespace {

// Writes a temporary file beside `target` with `fill`, flushes it to the disk
// and renames it over the target. Any failure removes the temporary file and
// leaves the target.
Result<> replace_through_temp(const std::filesystem::path& target, mode_t mode,
                              const std::function<Result<>(TempFile& temp)>& fill) {
    TempFile temp = TRY(TempFile::create_beside(target, mode));
    TRY(fill(temp));
    return temp.commit(target, true);
}

// More links in a row than this end the chain as a loop would.
constexpr int MAX_LINK_HOPS = 40;

// Only a regular file holds a file's content: a folder fails with EISDIR,
// anything else (a pipe, socket or device) with EINVAL.
Result<> check_regular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    return fail(os_error_text(S_ISDIR(mode) ? EISDIR : EINVAL));
}

// Where a chain of symbolic links ends, when a file may be put there: a
// missing entry, or a regular file. Anything else there is never replaced.
Result<std::filesystem::path> final_target(std::filesystem::path path) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return path;
        if (!S_ISLNK(st.st_mode)) {
            TRY(check_regular(st.st_mode));
            return path;
        }
        std::error_code error;
        std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) return fail(os_error_text(error));
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return fail(os_error_text(ELOOP));
}

// A replaced file keeps its permission bits; a new one gets the usual ones.
mode_t mode_for(const std::filesystem::path& target, mode_t fallback) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return fallback;
}

// Opens a regular file for reading, without blocking on a pipe or taking a
// terminal, and copies its status to `st_out` when given.
Result<FileReader> open_regular(const std::filesystem::path& path, struct stat* st_out = nullptr) {
    Fd fd = TRY(Fd::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
    TRY(check_regular(st.st_mode));
    if (st_out) *st_out = st;
    return FileReader(std::move(fd));
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    FileReader file = TRY(open_regular(path));  // a pipe or device is not a settings file
    std::string content;
    char buffer[65536];
    for (;;) {
        const std::size_t got = TRY(file.read_some(std::span<char>(buffer, sizeof buffer)));
        if (got == 0) break;
        content.append(buffer, got);
    }
    return content;
}

Result<> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    // A link (to a synced folder, say) stays a link: the file it leads to is
    // replaced, beside itself, where the rename stays within one folder. A
    // pipe, socket, device or folder there is left as it is, before any
    // temporary is made.
    const std::filesystem::path file = TRY(final_target(target));
    return replace_through_temp(file, mode_for(file, 0644), [&](TempFile& temp) { return temp.write_all(bytes); });
}

Result<> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    struct stat src {};
    FileReader in = TRY(open_regular(source, &src));
    struct stat dst {};
    if (::stat(target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
        return fail(os_error_text(EEXIST));
    return replace_through_temp(target, src.st_mode & 0777, [&](TempFile& out) -> Result<> {
        char buffer[65536];
        TRY(out.copy_rest(in, std::span<char>(buffer, sizeof buffer), [](std::uint64_t) {}));
        return {};
    });
}

}  // namespace halvorn::platform

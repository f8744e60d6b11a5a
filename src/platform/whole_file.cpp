#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <cstdlib>
#include <functional>

#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"

namespace halvorn::platform {
namespace {

// Writes a temporary file beside `target` with `fill`, flushes it to the disk
// and renames it over the target. Any failure removes the temporary file and
// leaves the target.
Result<> replace_through_temp(const std::filesystem::path& target, mode_t mode,
                              const std::function<Result<>(TempFile& temp)>& fill) {
    auto temp = TempFile::create_beside(target, mode);
    if (!temp) return fail(temp.error());
    if (auto filled = fill(*temp); !filled) return filled;
    return temp->commit(target, true);
}

// More links in a row than this end the chain as a loop would.
constexpr int MAX_LINK_HOPS = 40;

// Where a chain of symbolic links ends: a missing entry, or anything but a link.
Result<std::filesystem::path> final_target(std::filesystem::path path) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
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

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(last_os_error_text());
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;  // a pipe or device is not a settings file
    if (error != 0) {
        ::close(fd);
        return fail(os_error_text(error));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::string message = last_os_error_text();
            ::close(fd);
            return fail(message);
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

Result<> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    // A link (to a synced folder, say) stays a link: the file it leads to is
    // replaced, beside itself, where the rename stays within one folder.
    auto file = final_target(target);
    if (!file) return fail(file.error());
    return replace_through_temp(*file, mode_for(*file, 0644), [&](TempFile& temp) { return temp.write_all(bytes); });
}

Result<> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0) return fail(last_os_error_text());
    struct stat src {};
    if (::fstat(in, &src) != 0) {
        std::string message = last_os_error_text();
        ::close(in);
        return fail(message);
    }
    if (!S_ISREG(src.st_mode)) {
        ::close(in);
        return fail(os_error_text(S_ISDIR(src.st_mode) ? EISDIR : EINVAL));
    }
    struct stat dst {};
    if (::stat(target.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        ::close(in);
        return fail(os_error_text(EEXIST));
    }
    auto copied = replace_through_temp(target, src.st_mode & 0777, [&](TempFile& out) -> Result<> {
        char buffer[65536];
        for (;;) {
            ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(last_os_error_text());
            }
            if (got == 0) return {};
            if (auto written = out.write_all(std::string_view(buffer, static_cast<std::size_t>(got))); !written)
                return written;
        }
    });
    ::close(in);
    return copied;
}

}  // namespace halvorn::platform

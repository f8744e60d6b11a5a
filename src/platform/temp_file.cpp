#include "platform/temp_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os_error.hpp"

namespace halvorn::platform {
namespace {

constexpr std::string_view TEMP_SUFFIX = ".launcher-temp";

bool same_inode(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Locks the file without waiting; false when another writer holds it.
bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Removes a temporary that no live writer holds.
void remove_if_stale(const std::filesystem::path& candidate) {
    struct stat st {};
    // Anything but a regular file under such a name is not one of ours.
    if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // Holding the lock, nobody else can remove or replace this name, so
    // the name checked is the name removed.
    if (try_lock(fd) && same_inode(fd, candidate)) (void)::unlink(candidate.c_str());
    ::close(fd);
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target, int n) {
    std::string name = "." + target.filename().string() + "." + std::to_string(n);
    name += TEMP_SUFFIX;
    return target.parent_path() / name;
}

bool is_temp_name(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(TEMP_SUFFIX)) return false;
    name.remove_prefix(1);
    name.remove_suffix(TEMP_SUFFIX.size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    for (char c : name.substr(dot + 1))
        if (c < '0' || c > '9') return false;
    return true;
}

void remove_stale_temps(const std::filesystem::path& target) {
    for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n) remove_if_stale(temp_path_for(target, n));
}

void TempSweep::clear_once(const std::filesystem::path& folder) {
    if (!cleared_.insert(folder.string()).second) return;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;  // nothing there to clear, or nothing it could
    std::vector<std::string> temps;
    while (const dirent* entry = ::readdir(listing))
        if (is_temp_name(entry->d_name)) temps.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const auto& name : temps) remove_if_stale(folder / name);
}

Result<TempFile> TempFile::create_beside(const std::filesystem::path& target, std::optional<mode_t> mode,
                                         TempSweep* sweep) {
    if (sweep)
        sweep->clear_once(target.parent_path());
    else
        remove_stale_temps(target);
    for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n) {
        std::filesystem::path candidate = temp_path_for(target, n);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // live: another writer's
            return fail(last_os_error_text());
        }
        // Between the creation and the lock a clean-up elsewhere may have
        // taken the new file for a stale one and removed it: then try the next name.
        if (!try_lock(fd) || !same_inode(fd, candidate)) {
            ::close(fd);
            continue;
        }
        auto abandon = [&](std::string message) {
            ::unlink(candidate.c_str());
            ::close(fd);
            return fail(std::move(message));
        };
        if (mode && ::fchmod(fd, *mode) != 0) return abandon(last_os_error_text());
        // A second descriptor of the same open file keeps the lock once the
        // writer has closed its own, until the rename.
        const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0) return abandon(last_os_error_text());
        return TempFile(std::move(candidate), FileWriter(fd), lock_fd);
    }
    return fail(os_error_text(EEXIST));
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)),
      writer_(std::move(other.writer_)),
      lock_fd_(other.lock_fd_),
      committed_(other.committed_) {
    other.lock_fd_ = -1;
}

TempFile::~TempFile() {
    if (lock_fd_ < 0) return;
    writer_.reset();
    if (!committed_) ::unlink(path_.c_str());
    ::close(lock_fd_);
}

Result<> TempFile::commit(const std::filesystem::path& target, bool durable) {
    if (durable) {
        if (auto flushed = writer_->flush_to_disk(); !flushed) return flushed;
    }
    auto finished = writer_->finish();
    writer_.reset();
    if (!finished) return finished;
    if (auto renamed = rename_over(path_, target); !renamed) return renamed;
    committed_ = true;
    if (durable) {
        // The rename itself lives in the folder. A folder that cannot be
        // flushed changes nothing about the file already in place.
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd >= 0) {
            (void)::fsync(dir_fd);
            ::close(dir_fd);
        }
    }
    return {};
}

}  // namespace halvorn::platform

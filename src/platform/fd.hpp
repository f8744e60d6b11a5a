#pragma once
// An open file descriptor as an object: its owner closes it, once, and no
// other code calls `close`; a folder's listing likewise. Move-only, so each
// has one owner at a time.
#include <dirent.h>
#include <sys/types.h>

#include <utility>

#include "core/result.hpp"

namespace halvorn::platform {

class Fd {
public:
    Fd() = default;
    // Takes over `fd`; a negative one is no descriptor.
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    // `::open` (close-on-exec added), failing with the system's message.
    static Result<Fd> open(const char* path, int flags, mode_t mode = 0);

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor to another owner (a DIR stream, say).
    int release() { return std::exchange(fd_, -1); }
    // Closes it at once, for a caller to whom the close's failure matters (a
    // written file is only complete once closed). Interrupted counts as
    // closed: the descriptor is gone either way.
    Result<> close();

private:
    void reset() noexcept;
    int fd_ = -1;
};

// An open listing of a folder's entries (a DIR stream) as an object: its
// owner closes it, once, and no other code calls `closedir`. Its entries are
// read through `next`, the one place that tells a broken listing from its end.
class DirStream {
public:
    // `::opendir`, failing with the system's message.
    static Result<DirStream> open(const char* path);
    // Lists the folder open at `folder`, which the listing then owns: it is
    // closed with the listing (or at once, when no listing can be made).
    static Result<DirStream> adopt(Fd folder);

    DirStream(DirStream&& other) noexcept
        : dir_(std::exchange(other.dir_, nullptr)), ended_(std::exchange(other.ended_, true)) {}
    DirStream& operator=(DirStream&& other) noexcept;
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
    ~DirStream() { reset(); }

    DIR* get() const { return dir_; }

    // The next entry ("." and ".." left out), null at the end of the
    // listing, or the system's failure text when reading it broke. The
    // entry lasts until the next call. After a failure the listing has
    // ended: every later call answers null.
    Result<const dirent*> next();

private:
    explicit DirStream(DIR* dir) noexcept : dir_(dir) {}
    void reset() noexcept;
    DIR* dir_ = nullptr;
    bool ended_ = false;
};

}  // namespace halvorn::platform

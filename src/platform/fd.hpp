#pragma once
// An open file descriptor as an object: its owner closes it, once, and no
// other code calls `close`. Move-only, so it has one owner at a time.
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

}  // namespace halvorn::platform

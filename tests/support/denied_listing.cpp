/*
 * Sets up a fanotify permission watch on a folder and a background thread that answers each access
 * check, letting the first reads through and denying the rest. An eventfd is the thread's stop
 * signal, which the destructor writes before joining. When any setup call fails, the constructor
 * returns early with `error_` set and `armed_` false, and the thread is never started.
 */
#include "support/denied_listing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/temp_dir.hpp"

namespace halvorn::test {

void write_long_named_files(const std::filesystem::path& folder, int count) {
    // Each name is the index followed by 200 'n's, so names are unique; for example, i = 3 gives
    // "3nnn…", 201 characters long.
    for (int i = 0; i < count; ++i) write_file(folder / (std::to_string(i) + std::string(200, 'n')), "x");
}

DeniedListing::DeniedListing(const std::filesystem::path& folder, int allowed_reads) {
    watch_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch_ < 0) {
        error_ = "fanotify_init: " + std::string(std::strerror(errno));
        return;
    }
    // Reading a folder's entries is an access of the folder itself.
    if (::fanotify_mark(watch_, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0) {
        error_ = "fanotify_mark: " + std::string(std::strerror(errno));
        return;
    }
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) {
        error_ = "eventfd: " + std::string(std::strerror(errno));
        return;
    }
    armed_ = true;
    // The thread starts last, once both descriptors are valid, so after a failed setup the
    // destructor only closes descriptors.
    answering_ = std::thread([this, allowed_reads] { answer(allowed_reads); });
}

DeniedListing::~DeniedListing() {
    if (answering_.joinable()) {
        // Writing 1 to the eventfd wakes the thread's poll. Joining before the closes keeps the
        // thread from polling a closed descriptor.
        const std::uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        answering_.join();
    }
    // Closing the watch lets any read still waiting for an answer through.
    if (watch_ >= 0) ::close(watch_);
    if (stop_ >= 0) ::close(stop_);
}

void DeniedListing::answer(int allowed_reads) {
    int reads = 0;
    for (;;) {
        pollfd waiting[] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (waiting[1].revents != 0) return;
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t got = ::read(watch_, buffer, sizeof buffer);
        if (got <= 0) continue;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if ((event->mask & FAN_ACCESS_PERM) != 0) {
                // With allowed_reads = 1, the first check makes reads 1 and is allowed; the second
                // makes it 2 and is denied.
                const bool allow = ++reads <= allowed_reads;
                if (!allow) ++denied_;
                const fanotify_response response{event->fd, static_cast<std::uint32_t>(allow ? FAN_ALLOW : FAN_DENY)};
                (void)!::write(watch_, &response, sizeof response);
            }
            // Each event brings an open descriptor of the accessed folder, which is closed once it
            // has been answered.
            if (event->fd >= 0) ::close(event->fd);
        }
    }
}

}  // namespace halvorn::test

#include "platform/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/os_error.hpp"
#include "platform/write_loop.hpp"

namespace halvorn::platform {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` for at most `timeout` (negative: no bound),
// restarting after signals with the time that is left. True when ready.
Result<bool> wait_for(int fd, short events, milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        int wait_ms = -1;
        if (timeout.count() >= 0) {
            // Rounded up: a wait that ends early would fail before its deadline.
            const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return fail(last_os_error_text());
    }
}

// Whole milliseconds until `deadline`, rounded up so that a wait ends at or
// after it; zero or less once it has passed.
milliseconds time_left(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return milliseconds(0);
    return std::chrono::ceil<milliseconds>(left);
}

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

Result<AddrList> resolve(const HostPort& where, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(where.port);
    const int rc = ::getaddrinfo(where.host.c_str(), port.c_str(), &hints, &list);
    if (rc == EAI_SYSTEM) return fail(last_os_error_text());
    if (rc != 0) return fail(::gai_strerror(rc));
    return AddrList(list);
}

// One connection attempt bounded by `timeout`; the socket answered is blocking.
Result<Fd> connect_one(const addrinfo& address, milliseconds timeout) {
    Fd fd(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
    if (!fd) return fail(last_os_error_text());
    if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return fail(last_os_error_text());
        if (!TRY(wait_for(fd.get(), POLLOUT, timeout))) return fail(os_error_text(ETIMEDOUT));
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(last_os_error_text());
        if (error != 0) return fail(os_error_text(error));
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_os_error_text());
    return fd;
}

}  // namespace

Result<HostPort> split_host_port(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("invalid port value");
    const std::string_view port_text = address.substr(colon + 1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size() || value > 65535)
        return fail("invalid port value");
    std::string_view host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return HostPort{std::string(host), static_cast<std::uint16_t>(value)};
}

Result<Socket> Socket::connect(std::string_view address, milliseconds connect_timeout) {
    const HostPort where = TRY(split_host_port(address));
    const AddrList list = TRY(resolve(where, 0));
    std::string last_error = "could not resolve to any addresses";
    for (const addrinfo* a = list.get(); a; a = a->ai_next) {
        auto fd = connect_one(*a, connect_timeout);
        if (fd) return Socket(std::move(*fd));
        last_error = fd.error();
    }
    return fail(last_error);
}

Result<std::size_t> Socket::read_some(std::span<char> buffer) {
    for (;;) {
        if (receive_timeout_.count() > 0 || deadline_) {
            // The deadline holds even while bytes keep coming: the caller's
            // stall rule ends a trickle by it.
            milliseconds wait = receive_timeout_.count() > 0 ? receive_timeout_ : milliseconds(-1);
            if (deadline_) {
                const milliseconds left = time_left(*deadline_);
                if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
                if (wait.count() < 0 || left < wait) wait = left;
            }
            // Bytes already waiting need no poll: a header is read a byte at a time.
            const ssize_t waiting = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (waiting >= 0) return static_cast<std::size_t>(waiting);
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(last_os_error_text());
            if (!TRY(wait_for(fd_.get(), POLLIN, wait))) return fail(os_error_text(ETIMEDOUT));
        }
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_os_error_text());
    }
}

Result<> Socket::write_all(std::string_view bytes) {
    return write_all_with(
        bytes, [this](const char* data, std::size_t size) { return ::send(fd_.get(), data, size, MSG_NOSIGNAL); });
}

bool probe_tcp(std::string_view address, milliseconds timeout) {
    const auto where = split_host_port(address);
    if (!where) return false;
    const auto list = resolve(*where, AI_NUMERICHOST);
    if (!list || !*list) return false;
    // The connection closes again as the descriptor goes.
    return connect_one(*list->get(), timeout).has_value();
}

}  // namespace halvorn::platform

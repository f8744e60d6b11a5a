#pragma once
// TCP client sockets for the launcher's plain HTTP exchanges and the galaxy
// probes. Response handling reads through `ByteStream`, so it can be fed from
// memory as well as from a connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/fd.hpp"

namespace halvorn::platform {

// A two-way stream of bytes. `read_some` answers 0 once the peer has closed.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual Result<std::size_t> read_some(std::span<char> buffer) = 0;
    // Sends every byte or fails ("failed to write whole buffer" when the peer
    // accepts none).
    virtual Result<> write_all(std::string_view bytes) = 0;
    // From `when` on, every receive fails with "Connection timed out (os error
    // 110)" instead of waiting; nothing clears the bound. Streams that never
    // wait ignore it.
    using Deadline = std::chrono::steady_clock::time_point;
    virtual void set_deadline(std::optional<Deadline> when) { (void)when; }
};

// One connected TCP socket: close-on-exec, sends never raise SIGPIPE.
class Socket final : public ByteStream {
public:
    // Resolves "host:port" (the port after the last ":", a host in brackets
    // for IPv6) and connects to each address in turn, each attempt bounded by
    // `connect_timeout`. Fails with the last attempt's error.
    static Result<Socket> connect(std::string_view address, std::chrono::milliseconds connect_timeout);

    Socket(Socket&& other) noexcept = default;
    Socket& operator=(Socket&& other) noexcept = default;

    // Bounds each single receive; a receive that waits longer fails with
    // "Connection timed out (os error 110)". Zero means no bound.
    void set_receive_timeout(std::chrono::milliseconds timeout) { receive_timeout_ = timeout; }
    void set_deadline(std::optional<Deadline> when) override { deadline_ = when; }

    Result<std::size_t> read_some(std::span<char> buffer) override;
    Result<> write_all(std::string_view bytes) override;

private:
    explicit Socket(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
    std::chrono::milliseconds receive_timeout_{0};
    std::optional<Deadline> deadline_;
};

// The two halves of "host:port", brackets removed from the host; fails with
// "invalid port value" when the port is not a number from 0 to 65535 or there
// is no ":".
struct HostPort {
    std::string host;
    std::uint16_t port = 0;
};
Result<HostPort> split_host_port(std::string_view address);

// True when a TCP connection to the numeric address "host:port" opens within
// `timeout`; the connection is closed at once without sending anything. A
// host name (not a numeric address) answers false without connecting.
bool probe_tcp(std::string_view address, std::chrono::milliseconds timeout);

}  // namespace halvorn::platform

#pragma once
// The launcher's plain HTTP/1.0 client: one GET per connection to the patch
// server or the status service, the response read to the end of the stream.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "patch/response.hpp"
#include "platform/socket.hpp"

namespace halvorn {

// The parts of a URL that the request and the connection need.
struct SplitUrl {
    std::string host_part;  // between the scheme and the first "/", port included
    std::string path_part;  // from that "/" on, "/" when there is none
    std::string address;    // host part, with ":80" added when it names no port
};

// Every leading "http://" is dropped (case-sensitive); no other scheme exists.
SplitUrl split_url(std::string_view url);

// The exact request bytes: request line, Host, Connection: close, blank line.
std::string request_text(const SplitUrl& url);

// A relative path as one URL segment: letters, digits and "-._~" kept, every
// other byte (separators included) written as "%XX" in upper case.
std::string percent_encode_path(std::string_view relative_path);

// "http://{host}:{port}{path}" for the patch server and the status service.
std::string patch_url(const Endpoint& endpoint, std::string_view path);
std::string status_url(const Endpoint& endpoint);

// Reads a stream to its end (at most `limit` bytes) and answers the body as
// `response_body` does. Bytes already read are dropped on a failure.
Result<std::string> read_response(platform::ByteStream& stream, std::size_t limit = MAX_RESPONSE_BYTES);

// The failure of a response that received fewer than the endpoint's stall
// bytes within its stall window ("transfer too slow: less than 64 KiB in 60 s").
std::string stall_error_text(const Endpoint& endpoint);

// Passes the reads of a response through and fails it with the stall text
// once fewer than the endpoint's stall bytes arrived within its stall window;
// each window starts when the one before it was satisfied. Each receive keeps
// its own time-out, so a peer that keeps sending enough stays connected
// however long the response takes, while a trickle still ends. The inner
// stream's deadline is the window's end, or `whole` when that comes first, so
// a receive never waits past either; past `whole` a receive fails as one that
// timed out.
class StallGuard final : public platform::ByteStream {
public:
    using Deadline = platform::ByteStream::Deadline;
    StallGuard(platform::ByteStream& inner, const Endpoint& endpoint, std::optional<Deadline> whole = std::nullopt);
    Result<std::size_t> read_some(std::span<char> buffer) override;
    Result<> write_all(std::string_view bytes) override { return inner_.write_all(bytes); }

private:
    using Clock = std::chrono::steady_clock;
    void start_window(Clock::time_point now);

    platform::ByteStream& inner_;
    std::uint64_t stall_bytes_;
    std::chrono::milliseconds stall_window_;
    std::string stall_text_;
    std::uint64_t received_ = 0;
    Clock::time_point window_end_{};
    std::optional<Deadline> whole_;
};

// What bounds one request: each receive waits at most `receive_timeout`; the
// endpoint gives the connect time-out (for each address tried) and the stall
// rule. `whole`, when set, bounds the request from its connect to its last
// byte: past it, it fails with the text of a receive that timed out.
struct FetchLimits {
    std::chrono::milliseconds receive_timeout;
    const Endpoint& endpoint;
    std::optional<std::chrono::milliseconds> whole = std::nullopt;
};

// The one request path: connects to the URL's address, sends the GET and
// reads the response to its end through the stall rule into `sink`.
Result<> fetch(std::string_view url, const FetchLimits& limits, ResponseSink& sink);

// One GET of a document: `fetch` into memory (at most `limit` bytes), the
// body or an error. Without `whole` there is no bound on the whole request:
// a slow link that keeps up the stall rule's pace succeeds.
Result<std::string> http_get(std::string_view url, const FetchLimits& limits, std::size_t limit = MAX_RESPONSE_BYTES);
Result<std::string> http_get(std::string_view url, std::chrono::milliseconds receive_timeout, const Endpoint& endpoint,
                             std::size_t limit = MAX_RESPONSE_BYTES);

// `http_get`, with at most one request per URL in flight: a call made while
// the URL's request runs waits for that request and answers its result, so
// the two version checks the page makes at once cost one connection.
Result<std::string> http_get_shared(std::string_view url, const FetchLimits& limits,
                                    std::size_t limit = MAX_RESPONSE_BYTES);

}  // namespace halvorn

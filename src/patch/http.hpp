#pragma once
// The launcher's plain HTTP/1.0 client: one GET per connection to the patch
// server or the status service, the response read to the end of the stream.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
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

// Most response bytes `http_get` holds; a larger response fails.
inline constexpr std::size_t MAX_RESPONSE_BYTES = 64u * 1024u * 1024u;

// The body of a complete response held in memory. A response that begins with
// a status line must report 2xx ("HTTP status 404" otherwise); the body is the
// text after the first CR LF CR LF, or the whole text when there is none. The
// bytes must be UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> response_body(std::string_view response);

// Reads a stream to its end (at most `limit` bytes) and answers the body as
// `response_body` does. Bytes already read are dropped on a failure.
Result<std::string> read_response(platform::ByteStream& stream, std::size_t limit = MAX_RESPONSE_BYTES);

// One GET: connect (each address bounded by `connect_timeout`), send the
// request, read to the end, answer the body or an error. `timeout` bounds the
// whole request, connect to last byte: past it the request fails with
// "Connection timed out (os error 110)", however steadily the server sends.
Result<std::string> http_get(std::string_view url, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds connect_timeout = std::chrono::milliseconds{20000});

// The status code of a status line "HTTP/x.y NNN ...", or nothing when the
// text does not begin with one.
std::optional<int> status_code_of(std::string_view response);

}  // namespace halvorn

#pragma once
// The one parser of the launcher's HTTP/1.0 responses, and where their bytes
// go. `receive_response` reads a stream to its end into a `ResponseSink`: a
// document held in memory (`MemorySink`), or a `ResponseParser` that frames a
// download's head and body for a `BodySink` (the temporary file of
// patch/transfer.hpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/socket.hpp"

namespace halvorn {

// The most a single receive asks for.
inline constexpr std::size_t CHUNK_SIZE = 65536;
// The header block of a download, terminator included, may not exceed this.
inline constexpr std::size_t MAX_HEADER_BYTES = 8193;
// Most response bytes a document held in memory may have; a larger response fails.
inline constexpr std::size_t MAX_RESPONSE_BYTES = std::size_t{64} * 1024 * 1024;
// The version record and the status document are a few hundred bytes; a
// larger one is refused before the page has to hold it.
inline constexpr std::size_t MAX_SMALL_DOCUMENT_BYTES = std::size_t{1024} * 1024;

// The status code of a status line "HTTP/x.y NNN ...", or nothing when the
// text does not begin with one.
std::optional<int> status_code_of(std::string_view response);

// Fails unless the text begins with a status line reporting 2xx ("invalid
// HTTP status line", "HTTP status 404"): an error page must never pass for
// what was asked for.
Result<> check_status_line(std::string_view response);

// The value of the first "Content-Length:" line (case-insensitive name; one
// leading "+" allowed, white space trimmed); nothing when there is no such
// line or its value is not an unsigned 64-bit decimal number.
std::optional<std::uint64_t> content_length_of(std::string_view header_block);

// What a download needs of a response's head.
struct ResponseHead {
    std::optional<std::uint64_t> content_length;
};

// Checks that a download's header block delivers the whole file (complete,
// status 200, identity transfer coding); the error says why not ("HTTP status
// 206" for any other status).
Result<ResponseHead> parse_response_head(std::string_view header_block);

// The body of a complete document held in memory. A response that begins
// with a status line must report 2xx ("HTTP status 404" otherwise); the body
// is the text after the first CR LF CR LF, or the whole text when there is
// none. The bytes must be UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> response_body(std::string_view response);

// Where the bytes of a response go as they arrive. A sink dropped before
// `finish` succeeded leaves nothing behind.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    // The most bytes the next receive may bring.
    virtual std::size_t wanted() const { return CHUNK_SIZE; }
    virtual Result<> write(std::string_view bytes) = 0;
    // The stream has ended.
    virtual Result<> finish() = 0;
};

// Reads `stream` to its end into `sink`, CHUNK_SIZE bytes at most a receive
// (less where the sink wants less). The first error, of the stream or the
// sink, ends it.
Result<> receive_response(platform::ByteStream& stream, ResponseSink& sink);

// A document collected in memory: at most `limit` response bytes ("response
// larger than {limit} bytes"), then its body as `response_body` gives it. The
// header is cut off in place: a second copy of a large body would double the
// memory the response takes.
class MemorySink final : public ResponseSink {
public:
    explicit MemorySink(std::size_t limit = MAX_RESPONSE_BYTES) : limit_(limit) {}
    Result<> write(std::string_view bytes) override;
    Result<> finish() override;
    // After `finish` succeeded.
    std::string take_body() { return std::move(collected_); }

private:
    std::size_t limit_;
    std::string collected_;
};

// The receiver of a download's body, once its head is known to deliver it.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual Result<> begin(const ResponseHead& head) = 0;
    virtual Result<> write(std::string_view bytes) = 0;
    // The whole body has arrived.
    virtual Result<> finish() = 0;
};

// Frames a download: reads the header block a byte at a time (so that no body
// byte is taken for it), at most MAX_HEADER_BYTES, parses it, and hands the
// body to `body`; a body that does not match its Content-Length fails. Where
// the caller knows the file's length (`expected`), a body of any other length
// fails too, whether or not the server sent a length: a body that the close
// ends early is a cut file, not a shorter one.
class ResponseParser final : public ResponseSink {
public:
    explicit ResponseParser(BodySink& body, std::optional<std::uint64_t> expected = std::nullopt)
        : body_(body), expected_(expected) {}
    std::size_t wanted() const override { return in_head_ ? 1 : CHUNK_SIZE; }
    Result<> write(std::string_view bytes) override;
    Result<> finish() override;

private:
    Result<> begin_body();

    BodySink& body_;
    std::optional<std::uint64_t> expected_;
    bool in_head_ = true;
    std::string head_;
    std::optional<std::uint64_t> length_;
    std::uint64_t received_ = 0;
};

}  // namespace halvorn

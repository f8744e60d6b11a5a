/*
 * Parses the launcher's HTTP responses and routes their bytes. `receive_response` pulls chunks
 * from a stream into a sink, sized by what the sink asks for. `MemorySink` collects a bounded
 * document, then cuts its header away with `body_offset`. `ResponseParser` collects the head one
 * byte at a time and validates it in `begin_body` through `parse_response_head`. It then forwards
 * body bytes to a `BodySink`, counting them against Content-Length and any expected length. Status
 * checks share `status_code_of`.
 */
#include "patch/response.hpp"

#include <cctype>
#include <vector>

#include "platform/text.hpp"

namespace halvorn {
namespace {

constexpr std::string_view END_OF_HEADER = "\r\n\r\n";

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char comes first because passing a negative char value to std::tolower
    // is undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view WHITE_SPACE = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    // Text that is all white space gives the empty view; otherwise both ends are cut, so " 42\r"
    // becomes "42".
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

// The header's lines, split at LF, each without a CR that ends it.
std::vector<std::string> header_lines(std::string_view header_block) {
    const std::string text = platform::lossy_utf8(header_block);
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Using <= yields a final empty line after a trailing LF: "a\r\n\r\n" gives "a", "", "", and
    // empty text gives one empty line.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// The status code of the response's status line, or why it has none.
Result<int> status_of(std::string_view response) {
    const auto code = status_code_of(response);
    if (!code) return fail("invalid HTTP status line");
    return *code;
}

std::string status_error_text(int code) { return "HTTP status " + std::to_string(code); }

// Where the body of a complete document begins, or why the response is not
// the document that was asked for.
Result<std::size_t> body_offset(std::string_view response) {
    // Only text that begins with "HTTP/" has its status checked; text without a status line is
    // taken as the body itself.
    if (response.starts_with("HTTP/")) TRY(check_status_line(response));
    if (!platform::is_valid_utf8(response)) return fail("stream did not contain valid UTF-8");
    const std::size_t end_of_header = response.find(END_OF_HEADER);
    // Without a blank line the whole text is the body, so the offset is 0.
    return end_of_header == std::string_view::npos ? 0 : end_of_header + END_OF_HEADER.size();
}

}  // namespace

std::optional<int> status_code_of(std::string_view response) {
    // "HTTP/" version, one space, three digits, then a space or the line end.
    if (!response.starts_with("HTTP/")) return std::nullopt;
    // This finds the first space anywhere in the text; a space that lies past the first CR LF
    // means the status line has none.
    const std::size_t space = response.find(' ');
    const std::size_t line_end = response.find("\r\n");
    if (space == std::string_view::npos || (line_end != std::string_view::npos && space > line_end))
        return std::nullopt;
    const std::string_view rest = response.substr(space + 1);
    if (rest.size() < 3) return std::nullopt;
    int code = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
        code = code * 10 + (rest[i] - '0');
    }
    // "HTTP/1.0 200 OK" gives 200, while "HTTP/1.0 2000" is refused because the fourth character
    // is a digit.
    if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r' && rest[3] != '\n') return std::nullopt;
    return code;
}

Result<> check_status_line(std::string_view response) {
    const int code = TRY(status_of(response));
    // Any code from 200 through 299 passes.
    if (code < 200 || code > 299) return fail(status_error_text(code));
    return {};
}

std::optional<std::uint64_t> content_length_of(std::string_view header_block) {
    for (const std::string& line : header_lines(header_block)) {
        if (!lower_ascii(line).starts_with("content-length:")) continue;
        // Only the first such line counts, whatever its value.
        const std::size_t colon = line.find(':');
        // The value stops at a second colon, so "Content-Length: 12:34" gives "12".
        const std::size_t next = line.find(':', colon + 1);
        std::string_view value = trim(
            std::string_view(line).substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
        if (value.starts_with('+')) value.remove_prefix(1);
        if (value.empty()) return std::nullopt;
        std::uint64_t number = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // This keeps number * 10 + digit within UINT64_MAX, so a value too large for 64 bits
            // gives nothing instead of wrapping.
            if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
            number = number * 10 + digit;
        }
        return number;
    }
    return std::nullopt;
}

Result<ResponseHead> parse_response_head(std::string_view header_block) {
    if (!header_block.ends_with(END_OF_HEADER)) {
        // A head that reached the cap without its blank line is called too large; a shorter one
        // means the connection closed early.
        if (header_block.size() >= MAX_HEADER_BYTES)
            return fail("response header larger than " + std::to_string(MAX_HEADER_BYTES) + " bytes");
        return fail("connection closed before the end of the response header");
    }
    // A download asks for the whole file, which only 200 delivers: a 206
    // brings a part of it, a 204 nothing, and either would replace the file.
    if (const int code = TRY(status_of(header_block)); code != 200) return fail(status_error_text(code));
    for (const std::string& line : header_lines(header_block)) {
        if (!lower_ascii(line).starts_with("transfer-encoding:")) continue;
        // Any coding other than "identity", such as "chunked", fails the whole head.
        const std::string coding = lower_ascii(trim(std::string_view(line).substr(line.find(':') + 1)));
        if (coding != "identity") return fail("unsupported Transfer-Encoding: " + coding);
    }
    // A missing Content-Length and an unparsable one both leave the length empty.
    return ResponseHead{content_length_of(header_block)};
}

Result<std::string> response_body(std::string_view response) {
    return std::string(response.substr(TRY(body_offset(response))));
}

Result<> receive_response(platform::ByteStream& stream, ResponseSink& sink) {
    std::vector<char> buffer(CHUNK_SIZE, 0);
    for (;;) {
        // The read size comes from `wanted()`, which must stay within the CHUNK_SIZE buffer; while
        // a parser reads its head, this is one byte.
        const std::size_t n = TRY(stream.read_some(std::span<char>(buffer.data(), sink.wanted())));
        // A read of zero bytes marks the end of the stream.
        if (n == 0) return sink.finish();
        TRY(sink.write(std::string_view(buffer.data(), n)));
    }
}

Result<> MemorySink::write(std::string_view bytes) {
    // The limit is checked before appending, so the collected text never exceeds it.
    if (collected_.size() + bytes.size() > limit_)
        return fail("response larger than " + std::to_string(limit_) + " bytes");
    collected_.append(bytes);
    return {};
}

Result<> MemorySink::finish() {
    // This fails for a non-2xx status or invalid UTF-8; otherwise it drops the header in place.
    collected_.erase(0, TRY(body_offset(collected_)));
    return {};
}

Result<> ResponseParser::write(std::string_view bytes) {
    // The head arrives a byte at a time (see `wanted`), and ends at its blank
    // line or at the most it may be.
    while (in_head_ && !bytes.empty()) {
        head_ += bytes.front();
        bytes.remove_prefix(1);
        // The head is parsed as soon as it ends or hits the cap, so any bytes left in this write
        // go to the body.
        if (head_.size() >= MAX_HEADER_BYTES || head_.ends_with(END_OF_HEADER)) TRY(begin_body());
    }
    if (bytes.empty()) return {};
    // The count is checked before writing, so no byte past either limit reaches the body sink.
    const std::uint64_t arrived = received_ + bytes.size();
    if (length_ && arrived > *length_)
        return fail("response body longer than its Content-Length of " + std::to_string(*length_) + " bytes");
    if (expected_ && arrived > *expected_)
        return fail("response body longer than the expected " + std::to_string(*expected_) +
                    " bytes: " + std::to_string(arrived) + " received");
    TRY(body_.write(bytes));
    received_ += bytes.size();
    return {};
}

Result<> ResponseParser::finish() {
    // A head still open at the end lacks its terminator, so `parse_response_head` fails here.
    if (in_head_) TRY(begin_body());  // fails: the head never ended
    if (length_ && received_ < *length_)
        return fail("response body ended after " + std::to_string(received_) + " of " + std::to_string(*length_) +
                    " bytes");
    if (expected_ && received_ < *expected_)
        return fail("response body ended after " + std::to_string(received_) + " of the expected " +
                    std::to_string(*expected_) + " bytes");
    return body_.finish();
}

Result<> ResponseParser::begin_body() {
    // For example, an expected length of 1000 with a Content-Length of 999 fails before
    // `body_.begin` creates anything.
    const ResponseHead head = TRY(parse_response_head(head_));
    // Refused before anything is made: a body that keeps its announced
    // length cannot have the expected one.
    if (expected_ && head.content_length && *head.content_length != *expected_)
        return fail("Content-Length of " + std::to_string(*head.content_length) + " bytes differs from the expected " +
                    std::to_string(*expected_) + " bytes");
    // The head state is left only after every check has passed.
    in_head_ = false;
    length_ = head.content_length;
    return body_.begin(head);
}

}  // namespace halvorn

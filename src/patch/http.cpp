#include "patch/http.hpp"

#include <array>
#include <charconv>
#include <exception>
#include <future>
#include <map>
#include <mutex>

#include "platform/text.hpp"

namespace halvorn {

SplitUrl split_url(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    while (url.starts_with(scheme)) url.remove_prefix(scheme.size());
    SplitUrl out;
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) {
        out.host_part = std::string(url);
        out.path_part = "/";
    } else {
        out.host_part = std::string(url.substr(0, slash));
        out.path_part = std::string(url.substr(slash));
    }
    out.address = out.host_part.find(':') != std::string::npos ? out.host_part : out.host_part + ":80";
    return out;
}

std::string request_text(const SplitUrl& url) {
    return "GET " + url.path_part + " HTTP/1.0\r\nHost: " + url.host_part + "\r\nConnection: close\r\n\r\n";
}

std::string percent_encode_path(std::string_view relative_path) {
    const auto kept = [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~';
    };
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(relative_path.size());
    for (const char ch : relative_path) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string patch_url(const Endpoint& endpoint, std::string_view path) {
    return "http://" + endpoint.host + ":" + std::to_string(endpoint.patch_port) + std::string(path);
}

std::string status_url(const Endpoint& endpoint) {
    return "http://" + endpoint.host + ":" + std::to_string(endpoint.status_port) + "/status";
}

std::optional<int> status_code_of(std::string_view response) {
    // "HTTP/" version, one space, three digits, then a space or the line end.
    if (!response.starts_with("HTTP/")) return std::nullopt;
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
    if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r' && rest[3] != '\n') return std::nullopt;
    return code;
}

namespace {

// Where the body of a complete response begins, or why the response is not
// the document that was asked for.
Result<std::size_t> body_offset(std::string_view response) {
    // An error page must never pass for the document that was asked for.
    if (response.starts_with("HTTP/")) {
        const auto code = status_code_of(response);
        if (!code) return fail("invalid HTTP status line");
        if (*code < 200 || *code > 299) return fail("HTTP status " + std::to_string(*code));
    }
    if (!platform::is_valid_utf8(response)) return fail("stream did not contain valid UTF-8");
    const std::size_t end_of_header = response.find("\r\n\r\n");
    return end_of_header == std::string_view::npos ? 0 : end_of_header + 4;
}

}  // namespace

Result<std::string> response_body(std::string_view response) {
    const auto offset = body_offset(response);
    if (!offset) return fail(offset.error());
    return std::string(response.substr(*offset));
}

Result<std::string> read_response(platform::ByteStream& stream, std::size_t limit) {
    std::string collected;
    std::array<char, 65536> buffer{};
    for (;;) {
        const auto n = stream.read_some(buffer);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (collected.size() + *n > limit) return fail("response larger than " + std::to_string(limit) + " bytes");
        collected.append(buffer.data(), *n);
    }
    // The header is cut off in place: a second copy of a large body would
    // double the memory the response takes.
    const auto offset = body_offset(collected);
    if (!offset) return fail(offset.error());
    collected.erase(0, *offset);
    return collected;
}

std::string stall_error_text(const Endpoint& endpoint) {
    const std::uint64_t bytes = endpoint.stall_bytes;
    const auto ms = endpoint.stall_window.count();
    const std::string amount =
        bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
    const std::string window = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "transfer too slow: less than " + amount + " in " + window;
}

StallGuard::StallGuard(platform::ByteStream& inner, const Endpoint& endpoint)
    : inner_(inner), stall_bytes_(endpoint.stall_bytes), stall_window_(endpoint.stall_window) {
    if (stall_bytes_ == 0 || stall_window_.count() <= 0) return;
    stall_text_ = stall_error_text(endpoint);
    start_window(Clock::now());
}

Result<std::size_t> StallGuard::read_some(std::span<char> buffer) {
    auto n = inner_.read_some(buffer);
    if (stall_text_.empty()) return n;
    const auto now = Clock::now();
    if (!n) return now >= window_end_ ? fail(stall_text_) : n;
    if (*n == 0) return n;  // the response has ended: nothing is too slow any more
    received_ += *n;
    if (received_ >= stall_bytes_)
        start_window(now);
    else if (now >= window_end_)
        return fail(stall_text_);
    return n;
}

void StallGuard::start_window(Clock::time_point now) {
    received_ = 0;
    window_end_ = now + stall_window_;
    inner_.set_deadline(window_end_);
}

Result<platform::Socket> send_request(std::string_view url, std::chrono::milliseconds receive_timeout,
                                      std::chrono::milliseconds connect_timeout) {
    const SplitUrl split = split_url(url);
    auto socket = platform::Socket::connect(split.address, connect_timeout);
    if (!socket) return fail(socket.error());
    socket->set_receive_timeout(receive_timeout);
    if (auto sent = socket->write_all(request_text(split)); !sent) return fail(sent.error());
    return socket;
}

Result<std::string> http_get(std::string_view url, std::chrono::milliseconds receive_timeout, const Endpoint& endpoint,
                             std::size_t limit) {
    auto socket = send_request(url, receive_timeout, endpoint.connect_timeout);
    if (!socket) return fail(socket.error());
    StallGuard guarded(*socket, endpoint);
    return read_response(guarded, limit);
}

Result<std::string> http_get_shared(std::string_view url, std::chrono::milliseconds receive_timeout,
                                    const Endpoint& endpoint, std::size_t limit) {
    using Flight = std::shared_future<Result<std::string>>;
    static std::mutex mutex;
    static std::map<std::string, Flight, std::less<>> flights;
    std::promise<Result<std::string>> answer;
    std::optional<Flight> running;
    {
        std::lock_guard lock(mutex);
        if (const auto found = flights.find(url); found != flights.end())
            running = found->second;
        else
            flights.emplace(std::string(url), answer.get_future().share());
    }
    if (running) return running->get();
    const auto land = [&] {
        std::lock_guard lock(mutex);
        flights.erase(flights.find(url));
    };
    try {
        Result<std::string> body = http_get(url, receive_timeout, endpoint, limit);
        land();
        answer.set_value(body);
        return body;
    } catch (...) {
        land();
        answer.set_exception(std::current_exception());
        throw;
    }
}

}  // namespace halvorn

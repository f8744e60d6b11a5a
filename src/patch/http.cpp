/*
 * Builds plain HTTP/1.0 GET requests from URLs, sends each one on its own connection and reads the
 * response to the end of the stream. `fetch` is the single path: it starts the optional
 * whole-request deadline, connects and writes the request in `send_request`, then reads through a
 * `StallGuard` that wraps the socket. The guard and the socket share one deadline, which the guard
 * moves forward each time a stall window is satisfied. `http_get_shared` keeps a process-wide map
 * of requests in flight, so callers asking for the same URL at the same moment share one result.
 */
#include "patch/http.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <mutex>

namespace halvorn {

SplitUrl split_url(std::string_view url) {
    constexpr std::string_view SCHEME = "http://";
    while (url.starts_with(SCHEME)) url.remove_prefix(SCHEME.size());
    SplitUrl out;
    const std::size_t slash = url.find('/');
    if (slash == std::string_view::npos) {
        out.host_part = std::string(url);
        out.path_part = "/";
    } else {
        out.host_part = std::string(url.substr(0, slash));
        out.path_part = std::string(url.substr(slash));
    }
    // Any ':' in the host part counts as a port: "h:8080" stays as it is, and "h" becomes "h:80".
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
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(relative_path.size());
    for (const char ch : relative_path) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept(c)) {
            out += ch;
        } else {
            out += '%';
            // The high nibble picks the first digit: '/' (0x2F) becomes "%2F".
            out += HEX_DIGITS[c >> 4];
            out += HEX_DIGITS[c & 0x0F];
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

Result<std::string> read_response(platform::ByteStream& stream, std::size_t limit) {
    MemorySink sink(limit);
    TRY(receive_response(stream, sink));
    return sink.take_body();
}

std::string stall_error_text(const Endpoint& endpoint) {
    const std::uint64_t bytes = endpoint.stall_bytes;
    const auto ms = endpoint.stall_window.count();
    const std::string amount =
        bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
    const std::string window = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "transfer too slow: less than " + amount + " in " + window;
}

StallGuard::StallGuard(platform::ByteStream& inner, const Endpoint& endpoint, std::optional<Deadline> whole)
    : inner_(inner), stall_bytes_(endpoint.stall_bytes), stall_window_(endpoint.stall_window), whole_(whole) {
    inner_.set_deadline(whole_);
    // A zero byte count or a window that is not positive turns the rule off. The stall text then
    // stays empty, and `read_some` passes every read straight through.
    if (stall_bytes_ == 0 || stall_window_.count() <= 0) return;
    stall_text_ = stall_error_text(endpoint);
    start_window(Clock::now());
}

Result<std::size_t> StallGuard::read_some(std::span<char> buffer) {
    auto n = inner_.read_some(buffer);
    if (stall_text_.empty()) return n;
    const auto now = Clock::now();
    // A failure past the stall window is the stall's, unless the whole
    // deadline came first: then the receive's own, a time-out, stands.
    if (!n) return now >= window_end_ && (!whole_ || window_end_ < *whole_) ? fail(stall_text_) : n;
    if (*n == 0) return n;  // the response has ended: nothing is too slow any more
    received_ += *n;
    // Meeting the quota starts a fresh window from now with the count back at zero. So with a
    // quota of 64 KiB and a 60 s window, each 64 KiB has to arrive within 60 s of the previous 64
    // KiB.
    if (received_ >= stall_bytes_)
        start_window(now);
    else if (now >= window_end_)
        return fail(stall_text_);
    return n;
}

void StallGuard::start_window(Clock::time_point now) {
    received_ = 0;
    window_end_ = now + stall_window_;
    // The inner stream never waits past the current window or the whole deadline, whichever ends
    // first.
    inner_.set_deadline(whole_ ? std::min(window_end_, *whole_) : window_end_);
}

namespace {

// Connects to the URL's address and sends the request, the connect bounded
// by the whole deadline too.
Result<platform::Socket> send_request(std::string_view url, const FetchLimits& limits) {
    const SplitUrl split = split_url(url);
    // The connect is held to the whole limit as well. The whole deadline starts just before this
    // call, so little of it has gone by yet.
    const auto connect_timeout =
        limits.whole ? std::min(limits.endpoint.connect_timeout, *limits.whole) : limits.endpoint.connect_timeout;
    platform::Socket socket = TRY(platform::Socket::connect(split.address, connect_timeout));
    socket.set_receive_timeout(limits.receive_timeout);
    TRY(socket.write_all(request_text(split)));
    return socket;
}

}  // namespace

Result<> fetch(std::string_view url, const FetchLimits& limits, ResponseSink& sink) {
    std::optional<StallGuard::Deadline> whole;
    // The deadline is fixed before the connect, so the connect's time counts against it too.
    if (limits.whole) whole = std::chrono::steady_clock::now() + *limits.whole;
    platform::Socket socket = TRY(send_request(url, limits));
    StallGuard guarded(socket, limits.endpoint, whole);
    return receive_response(guarded, sink);
}

Result<std::string> http_get(std::string_view url, const FetchLimits& limits, std::size_t limit) {
    MemorySink sink(limit);
    TRY(fetch(url, limits, sink));
    return sink.take_body();
}

Result<std::string> http_get(std::string_view url, std::chrono::milliseconds receive_timeout, const Endpoint& endpoint,
                             std::size_t limit) {
    return http_get(url, {receive_timeout, endpoint}, limit);
}

Result<std::string> http_get_shared(std::string_view url, const FetchLimits& limits, std::size_t limit) {
    using Flight = std::shared_future<Result<std::string>>;
    static std::mutex mutex;
    static std::map<std::string, Flight, std::less<>> flights;
    std::promise<Result<std::string>> answer;
    std::optional<Flight> running;
    {
        std::lock_guard lock(mutex);
        // The first caller for a URL registers its future. Anyone who arrives while that request
        // is still in the map waits on that same future.
        if (const auto found = flights.find(url); found != flights.end())
            running = found->second;
        else
            flights.emplace(std::string(url), answer.get_future().share());
    }
    if (running) return running->get();
    // The entry is removed before the result is published. A call made after that point starts a
    // new request rather than reusing this one.
    const auto land = [&] {
        std::lock_guard lock(mutex);
        flights.erase(flights.find(url));
    };
    try {
        Result<std::string> body = http_get(url, limits, limit);
        land();
        answer.set_value(body);
        return body;
    } catch (...) {
        land();
        // Waiters get the same exception that this caller rethrows, so no one is left blocked on a
        // future that never resolves.
        answer.set_exception(std::current_exception());
        throw;
    }
}

}  // namespace halvorn

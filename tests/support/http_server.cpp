/*
 * Runs loopback test servers. HttpServer accepts connections on one thread and gives each
 * connection a thread of its own. That thread reads the request head, records it, picks a handler
 * by exact path or the fallback, and plays the handler's Reply: a script of send, repeat, pause,
 * stall and reset steps built by the Reply methods. TcpListener only counts connections and closes
 * them, ClosedPort holds a port that refuses connections, and FullBacklog fills a zero-length
 * listen queue. Every loop polls in short slices and checks the stop flag, so the destructors can
 * join their threads.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace halvorn::test {
namespace {

// Every wait polls in slices this long, so a stop is noticed within about 20 ms.
constexpr int POLL_SLICE_MS = 20;

// Port 0 lets the kernel choose a free port, which getsockname reads back into `port`. On failure
// the socket is closed before the throw.
int listen_on_loopback(std::uint16_t& port, int backlog = 64) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Accepts one connection when one is waiting; -1 after a quiet slice.
int accept_within_slice(int listen_fd) {
    pollfd p{listen_fd, POLLIN, 0};
    // A quiet slice or a poll error returns -1 without accepting. accept4 can also return -1, and
    // callers just try again.
    if (::poll(&p, 1, POLL_SLICE_MS) <= 0) return -1;
    return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Codes not listed get a generic phrase, so the status line still has three parts.
const char* reason_of(int code) {
    switch (code) {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace

Reply Reply::ok(const std::string& body) { return with_status(200, body); }

Reply Reply::with_status(int code, const std::string& body) {
    // The length is the body's size; for example, "not found" gives "Content-Length: 9".
    return raw(http_response(code, "Content-Length: " + std::to_string(body.size()) + "\r\n", body));
}

Reply Reply::raw(std::string bytes) {
    Reply reply;
    reply.send(std::move(bytes));
    return reply;
}

Reply& Reply::send(std::string bytes) {
    steps_.push_back({ReplyStep::send, std::move(bytes), {}});
    return *this;
}

Reply& Reply::pause(milliseconds delay) {
    steps_.push_back({ReplyStep::pause, {}, delay});
    return *this;
}

// With 10 bytes and piece 4, this appends send 4, pause, send 4, pause, send 2. No pause comes
// before the first piece.
Reply& Reply::trickle(std::string_view bytes, std::size_t piece, milliseconds delay) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (at > 0) pause(delay);
        send(std::string(bytes.substr(at, piece)));
    }
    return *this;
}

Reply& Reply::stall() {
    steps_.push_back({ReplyStep::stall, {}, {}});
    return *this;
}

Reply& Reply::reset() {
    steps_.push_back({ReplyStep::reset, {}, {}});
    return *this;
}

// A repeat step with times 0 (the default here) sends until the server stops or the client goes
// away.
Reply& Reply::repeat(std::string bytes, milliseconds delay) {
    steps_.push_back({ReplyStep::repeat, std::move(bytes), delay});
    return *this;
}

Reply& Reply::trickle_while(std::function<bool()> holding, std::string piece, milliseconds delay) {
    // Play checks `holding` before each send and moves on to the next step once it returns false.
    steps_.push_back({ReplyStep::repeat, std::move(piece), delay, 0, std::move(holding)});
    return *this;
}

Reply& Reply::send_times(std::string bytes, std::size_t times) {
    // Zero times adds no step at all; a repeat with times 0 would otherwise send without end.
    if (times > 0) steps_.push_back({ReplyStep::repeat, std::move(bytes), {}, times});
    return *this;
}

// The head promises `length` bytes but no body follows, so the connection closes with the declared
// bytes unsent.
Reply Reply::declaring(std::uint64_t length) {
    return raw(http_response(200, "Content-Length: " + std::to_string(length) + "\r\n", ""));
}

// Without a Content-Length, the body ends only when the server closes the connection.
Reply Reply::until_close(const std::string& body) { return raw(http_response(200, "Connection: close\r\n", body)); }

// Sends 64 KiB blocks back to back, with no delay, until the server stops or the client leaves.
Reply Reply::endless_body() { return std::move(raw(http_response(200, "", "")).repeat(std::string(65536, 'e'))); }

Reply Reply::trickle_forever(std::string piece, milliseconds delay) {
    return std::move(raw(http_response(200, "", "")).repeat(std::move(piece), delay));
}

// Each header passed in must end with CR LF of its own; the CR LF added here is the blank line
// that ends the head.
std::string http_response(int code, std::string_view headers, std::string_view body) {
    std::string out = "HTTP/1.0 " + std::to_string(code) + " " + reason_of(code) + "\r\n";
    out += headers;
    out += "\r\n";
    out += body;
    return out;
}

// Returns a head of exactly `size` bytes. For "HTTP/1.0 200 OK" (15 bytes), the head before the
// filler is 25 bytes and fixed is 29, so size 100 takes 71 'x's.
std::string header_block_of_size(std::size_t size, std::string_view status_line) {
    std::string head = std::string(status_line) + "\r\nX-Fill: ";
    const std::size_t fixed = head.size() + 4;  // the filler line's CR LF and the blank line
    if (size < fixed) throw std::invalid_argument("header block too small");
    head.append(size - fixed, 'x');
    head += "\r\n\r\n";
    return head;
}

HttpServer::HttpServer() {
    listen_fd_ = listen_on_loopback(port_);
    fallback_ = [](const RecordedRequest&) { return Reply::with_status(404, "not found"); };
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    // Setting the flag first makes the acceptor and every connection loop end within a slice, so
    // the joins return.
    stopping_ = true;
    acceptor_.join();
    // The acceptor has ended, so no thread is added any more.
    for (auto& t : connections_) t.join();
    ::close(listen_fd_);
}

std::string HttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::route(const std::string& path, Reply reply) {
    // The handler returns a copy of the reply, so every request to the path plays the same script.
    route(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void HttpServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A second route for the same path replaces the first.
    routes_[path] = std::move(handler);
}

void HttpServer::fallback(Reply reply) {
    std::lock_guard lock(mutex_);
    fallback_ = [reply = std::move(reply)](const RecordedRequest&) { return reply; };
}

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpServer::wait_for_requests(std::size_t count, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpServer::accept_loop() {
    while (!stopping_) {
        const int fd = accept_within_slice(listen_fd_);
        if (fd < 0) continue;
        ++accepted_;
        // Only the acceptor thread touches `connections_` until the destructor has joined it, so
        // no lock guards it.
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpServer::serve(int fd) {
    // Read the whole request first: closing with unread bytes would send a reset.
    RecordedRequest request;
    // The head read stops after 10 seconds, at the stop flag, or once CR LF CR LF has arrived.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stopping_ && request.raw.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, POLL_SLICE_MS) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // When the peer closes or recv fails, reading stops and whatever arrived is still recorded
        // and answered.
        if (n <= 0) break;
        request.raw.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t first_space = request.raw.find(' ');
    if (first_space != std::string::npos) {
        // The path is the text between the first space and the next space, CR or LF; "GET /a?b
        // HTTP/1.0" gives "/a?b", query included, so routes must match it exactly.
        const std::size_t second_space = request.raw.find_first_of(" \r\n", first_space + 1);
        request.path = request.raw.substr(first_space + 1, second_space - first_space - 1);
    }
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto found = routes_.find(request.path);
        // The handler is copied under the lock and called outside it, so a slow handler does not
        // block route changes or other requests.
        handler = found != routes_.end() ? found->second : fallback_;
    }
    changed_.notify_all();
    play(fd, handler(request));
}

// Sends every byte, waiting while the client's window is full but giving up
// when the server stops; false when the client went away.
bool HttpServer::send_all(int fd, std::string_view bytes) const {
    std::size_t at = 0;
    while (at < bytes.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, POLL_SLICE_MS) <= 0) {
            if (stopping_) return false;
            continue;
        }
        // MSG_NOSIGNAL makes a closed peer an error instead of SIGPIPE; MSG_DONTWAIT keeps send
        // from blocking past the poll.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// Sleeps in slices of at most 20 ms, checking the stop flag each time; the extra millisecond lets
// the last sleep reach the deadline. A 50 ms delay sleeps about 20, 20 and 11 ms.
void HttpServer::wait(milliseconds delay) const {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<milliseconds>(
            milliseconds(POLL_SLICE_MS),
            std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now()) + milliseconds(1)));
}

void HttpServer::play(int fd, const Reply& reply) {
    for (const ReplyStep& step : reply.steps()) {
        switch (step.kind) {
            case ReplyStep::send:
                if (!send_all(fd, step.bytes)) {
                    ::close(fd);  // the client went away
                    return;
                }
                break;
            case ReplyStep::repeat: {
                std::size_t sent = 0;
                bool let_go = false;
                // Times 0 means no bound, so only the stop flag, a failed send or the `holding`
                // predicate ends the loop.
                while (!stopping_ && (step.times == 0 || sent < step.times)) {
                    if (step.holding && !step.holding()) {
                        let_go = true;
                        break;
                    }
                    if (!send_all(fd, step.bytes)) break;
                    ++sent;
                    wait(step.delay);
                }
                // Any exit other than `holding` letting go, before the count is reached, closes at
                // once without the orderly close.
                if (!let_go && (step.times == 0 || sent < step.times)) {
                    ::close(fd);  // the client went away, or the server stops
                    return;
                }
                break;
            }
            case ReplyStep::pause: wait(step.delay); break;
            case ReplyStep::stall:
                // Reads and discards whatever the client sends until it closes or the server
                // stops, then goes on with the next step.
                while (!stopping_) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, POLL_SLICE_MS) <= 0) continue;
                    char buffer[256];
                    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
                }
                break;
            case ReplyStep::reset: {
                // A linger of zero seconds makes the close send a reset instead of FIN.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(fd);
                return;
            }
        }
    }
    // Orderly close: FIN, then wait briefly for the client's own close so that
    // nothing unread turns the close into a reset.
    ::shutdown(fd, SHUT_WR);
    // The client gets up to 2 seconds to close its side before the socket is closed anyway.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!stopping_ && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, POLL_SLICE_MS) <= 0) continue;
        char buffer[256];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
    }
    ::close(fd);
}

// Accepts each connection and closes it at once, only counting it.
TcpListener::TcpListener() {
    listen_fd_ = listen_on_loopback(port_);
    acceptor_ = std::thread([this] {
        while (!stopping_) {
            const int fd = accept_within_slice(listen_fd_);
            if (fd < 0) continue;
            ++accepted_;
            ::close(fd);
        }
    });
}

TcpListener::~TcpListener() {
    stopping_ = true;
    acceptor_.join();
    ::close(listen_fd_);
}

bool TcpListener::wait_for_accepts(std::size_t count, milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Checks the count every 2 ms until it is reached or the timeout passes.
    while (accepted_.load() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// The socket is bound but never listens, so the port stays reserved while connections to it are
// refused.
ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd_);
        throw std::runtime_error("bind failed");
    }
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

FullBacklog::FullBacklog() {
    // A backlog of 0 lets the single filler connection take the whole queue.
    listen_fd_ = listen_on_loopback(port_, 0);
    // One connection that is never accepted fills a queue of length 0.
    filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The filler connects to this listener's own port and is never accepted.
    address.sin_port = htons(port_);
    if (::connect(filler_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("filling the backlog failed");
}

FullBacklog::~FullBacklog() {
    ::close(filler_fd_);
    ::close(listen_fd_);
}

}  // namespace halvorn::test

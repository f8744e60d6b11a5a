#pragma once
// A scriptable HTTP server on 127.0.0.1 for tests: an ephemeral port, one
// thread per connection. It reads each request (up to its blank line) before
// answering, records it, then plays the route's reply step by step: send
// bytes, pause, trickle, stall until the client goes, close with FIN or reset.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorn::test {

using std::chrono::milliseconds;

struct ReplyStep {
    enum Kind : std::uint8_t { send, pause, stall, reset, repeat } kind = send;
    std::string bytes;      // send, repeat
    milliseconds delay{0};  // pause, repeat
    std::size_t times = 0;  // repeat: how often, 0 until the client goes
    // repeat: sends only while this answers true, then goes on with the next step
    std::function<bool()> holding = {};
};

// What the server does after reading a request. Without `reset` or `stall`
// it ends with an orderly close (FIN).
class Reply {
public:
    // "HTTP/1.0 200 OK" with a correct Content-Length and the body.
    static Reply ok(const std::string& body);
    // Any status with a correct Content-Length, e.g. with_status(404, "missing").
    static Reply with_status(int code, const std::string& body);
    // Exactly these bytes, nothing added.
    static Reply raw(std::string bytes);
    // Nothing at all: the connection is closed right after the request.
    static Reply nothing() { return Reply{}; }

    Reply& send(std::string bytes);
    Reply& pause(milliseconds delay);
    // Sends `bytes` in pieces of `piece` bytes with `delay` between them.
    Reply& trickle(std::string_view bytes, std::size_t piece, milliseconds delay);
    // Keeps the connection open, sending nothing, until the client closes it
    // or the server stops.
    Reply& stall();
    // Ends with a reset (RST) instead of FIN.
    Reply& reset();
    // Sends `bytes` again and again, `delay` apart, until the client closes
    // the connection or the server stops: a body that never ends.
    Reply& repeat(std::string bytes, milliseconds delay = milliseconds{0});
    // Sends `piece` every `delay` for as long as `holding` answers true, then
    // goes on with the next step: a peer that trickles until the test lets it
    // finish.
    Reply& trickle_while(std::function<bool()> holding, std::string piece, milliseconds delay);
    // Sends `bytes` `times` times over, as fast as the client takes them, then
    // goes on with the next step.
    Reply& send_times(std::string bytes, std::size_t times);

    // A 200 header that declares `length` bytes (huge ones included) and
    // nothing after it; add the body's steps.
    static Reply declaring(std::uint64_t length);
    // A 200 header without a length, saying `Connection: close`, then `body`
    // and an orderly close: the HTTP/1.0 body that the close ends, however
    // short of the file it is.
    static Reply until_close(const std::string& body);
    // A 200 header without a length and a body that never ends, sent as fast
    // as the client takes it.
    static Reply endless_body();
    // A 200 header without a length, then `piece` every `delay` for ever.
    static Reply trickle_forever(std::string piece, milliseconds delay);

    const std::vector<ReplyStep>& steps() const { return steps_; }

private:
    std::vector<ReplyStep> steps_;
};

// "HTTP/1.0 {code} {reason}\r\n" + the headers + "\r\n" + body.
std::string http_response(int code, std::string_view headers, std::string_view body);
// A header block of exactly `size` bytes (status line, a filler header, and
// the final CR LF CR LF), followed by nothing.
std::string header_block_of_size(std::size_t size, std::string_view status_line = "HTTP/1.0 200 OK");

struct RecordedRequest {
    std::string raw;   // every byte read up to and including the blank line
    std::string path;  // the request line's target
};

class HttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    HttpServer();   // listening once constructed
    ~HttpServer();  // stops, wakes stalled connections, joins every thread
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}" + path
    std::string url(std::string_view path) const;

    // Replies by exact request target; an unrouted target gets the fallback
    // (404 "not found" unless set).
    void route(const std::string& path, Reply reply);
    void route(const std::string& path, Handler handler);
    void fallback(Reply reply);

    std::vector<RecordedRequest> requests() const;
    std::size_t accepted() const { return accepted_.load(); }
    // Waits until `count` requests were read or `timeout` passed.
    bool wait_for_requests(std::size_t count, milliseconds timeout) const;

private:
    void accept_loop();
    void serve(int fd);
    void play(int fd, const Reply& reply);
    bool send_all(int fd, std::string_view bytes) const;
    void wait(milliseconds delay) const;

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> routes_;
    Handler fallback_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A plain TCP listener on 127.0.0.1 that accepts and closes, counting accepts
// (a galaxy's game port in the probe tests).
class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t accepted() const { return accepted_.load(); }
    // Accepting lags the client's connect a little: wait for `count` accepts.
    bool wait_for_accepts(std::size_t count, milliseconds timeout) const;

private:
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> accepted_{0};
    std::thread acceptor_;
};

// A loopback port that is bound but never listens, for as long as this lives:
// connecting to it is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port whose listener never accepts and whose queue is already
// full, so that a further connect neither succeeds nor is refused: it hangs
// until the caller's connect time-out.
class FullBacklog {
public:
    FullBacklog();
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int listen_fd_ = -1;
    int filler_fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace halvorn::test

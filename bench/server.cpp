// A fast loopback HTTP/1.0 file server for the benchmarks: serves ROOT/<path>
// (percent-decoded) with sendfile, one thread per connection, closes after each
// response. Prints its port on the first line of stdout, then serves until
// killed. Binds 127.0.0.1 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string root;

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes a request path: "%20" becomes a space and "%2F" a slash; a '%' without two hex
// digits after it, as in "%zz" or a trailing "%4", stays literal, and '+' stays '+'.
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void send_all(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

void serve(int fd) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, 64 KiB, or the peer closes; any body after
    // the headers is ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    // The path is the text between the first two spaces: "GET /a%20b.tre HTTP/1.0" gives "/a
    // b.tre". With fewer than two spaces the path is empty, so the open names ROOT itself, a
    // folder, and the answer is 404.
    const std::size_t first = request.find(' ');
    const std::size_t second = request.find(' ', first + 1);
    std::string path = first == std::string::npos || second == std::string::npos
                           ? std::string()
                           : decode(request.substr(first + 1, second - first - 1));
    const int file = path.find("..") == std::string::npos ? ::open((root + path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat info {};
    // Only a regular file gets a 200; a folder, a missing file or a path containing ".." answers
    // 404 with a nine-byte body.
    if (file < 0 || ::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        send_all(fd, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
    } else {
        send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(info.st_size) + "\r\n\r\n");
        off_t offset = 0;
        // sendfile advances offset itself and may send less than asked, so the loop repeats until
        // the whole size has gone or the socket fails.
        while (offset < info.st_size) {
            const ssize_t n = ::sendfile(fd, file, &offset, static_cast<std::size_t>(info.st_size - offset));
            if (n <= 0) break;
        }
    }
    if (file >= 0) ::close(file);
    ::shutdown(fd, SHUT_WR);
    // Drain until the client closes, so that no reset cuts the body short.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_server ROOT\n");
        return 2;
    }
    root = argv[1];
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Loopback only; the port is left at zero so the kernel picks a free one, which getsockname
    // then reads back into address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 256) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench_server");
        return 1;
    }
    // The port goes first and is flushed at once, so a script reading the first line can connect
    // straight away.
    std::printf("%u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is simply retried; each connection gets its own detached thread, which
        // closes its socket itself.
        if (fd < 0) continue;
        std::thread(serve, fd).detach();
    }
}

/*
 * Makes entries that are not regular files (a FIFO, a UNIX socket, a character device or a folder)
 * at a given path. It also reads an entry's identity without following links and builds a chain of
 * two symbolic links. Failures throw std::runtime_error carrying the path and, for system calls,
 * the errno text.
 */
#include "support/special_nodes.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace halvorn::test {
namespace {

// Reads errno, so each caller must leave the failing call's errno untouched until this runs.
[[noreturn]] void cannot_make(const std::filesystem::path& path) {
    throw std::runtime_error("cannot make " + path.string() + ": " + std::strerror(errno));
}

void make_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // sun_path also needs room for the terminating NUL, so a name exactly as long as sun_path is
    // refused as well.
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + name);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) cannot_make(path);
    // The bound name stays in the folder once the socket is closed.
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // close may overwrite errno, so bind's error is saved and restored for cannot_make.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (bound != 0) cannot_make(path);
}

}  // namespace

void make_node(NodeKind kind, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
        case NodeKind::fifo:
            if (::mkfifo(path.c_str(), 0600) != 0) cannot_make(path);
            return;
        case NodeKind::socket: make_socket(path); return;
        case NodeKind::device:
            // S_IFCHR makes a character device, and mode 0600 limits access to the owner.
            if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) cannot_make(path);
            return;
        // Unlike the other kinds, this one does not throw when a folder is already there.
        case NodeKind::folder: std::filesystem::create_directory(path); return;
    }
}

NodeIdentity identity_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("nothing at " + path.string());
    // S_IFMT masks off the permission bits, so only the entry's type takes part in comparisons.
    return {st.st_mode & S_IFMT, st.st_dev, st.st_ino, st.st_rdev};
}

void link_chain(const std::filesystem::path& from, const std::filesystem::path& to) {
    // For example, with from=/t/a and to=b, the link /t/a.hop points at b's absolute path, and
    // /t/a points at the relative name a.hop, which resolves beside it.
    const std::filesystem::path hop = from.string() + ".hop";
    std::filesystem::create_symlink(std::filesystem::absolute(to), hop);
    std::filesystem::create_symlink(hop.filename(), from);
}

}  // namespace halvorn::test

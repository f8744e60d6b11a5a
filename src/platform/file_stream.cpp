#include "platform/file_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/write_loop.hpp"

namespace halvorn::platform {

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(last_os_error_text());
    return FileReader(fd);
}

FileReader::FileReader(FileReader&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileReader::read_some(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_os_error_text());
    }
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(other.fd_), in_kernel_(other.in_kernel_) { other.fd_ = -1; }

FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

Result<> FileWriter::write_all(std::string_view bytes) {
    return write_all_with(bytes, [this](const char* data, std::size_t size) { return ::write(fd_, data, size); });
}

Result<std::size_t> FileWriter::copy_some(FileReader& reader, std::span<char> buffer) {
    if (in_kernel_) {
        for (;;) {
            const ssize_t n = ::copy_file_range(reader.fd_, nullptr, fd_, nullptr, buffer.size(), 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            // Not offered between these two files: copy through the buffer from now on.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
            return fail(last_os_error_text());
        }
        in_kernel_ = false;
    }
    auto n = reader.read_some(buffer);
    if (!n || *n == 0) return n;
    if (auto written = write_all(std::string_view(buffer.data(), *n)); !written) return fail(written.error());
    return n;
}

Result<> FileWriter::finish() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail(last_os_error_text());
    return {};
}

Result<> FileWriter::flush_to_disk() {
    if (::fsync(fd_) != 0) return fail(last_os_error_text());
    return {};
}

Result<> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace halvorn::platform

/*
 * Moves bytes between descriptors for the transfers. FileReader retries reads that a signal
 * interrupted. FileWriter writes through write_all_with and copies with copy_file_range until the
 * kernel refuses that pair of files. After that in_kernel_ stays false, and each call reads into
 * the caller's buffer and then writes it. finish closes the file and reports a failed close;
 * rename_over replaces the target with std::rename.
 */
#include "platform/file_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/write_loop.hpp"

namespace halvorn::platform {

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
    return FileReader(TRY(Fd::open(path.c_str(), O_RDONLY)));
}

Result<std::size_t> FileReader::read_some(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_os_error_text());
    }
}

Result<> FileWriter::write_all(std::string_view bytes) {
    return write_all_with(bytes, [this](const char* data, std::size_t size) { return ::write(fd_.get(), data, size); });
}

Result<std::size_t> FileWriter::copy_some(FileReader& reader, std::span<char> buffer) {
    if (in_kernel_) {
        for (;;) {
            // Null offsets make both files' own positions advance, so a later fallback to buffered
            // copying resumes where the kernel stopped.
            const ssize_t n = ::copy_file_range(reader.fd_.get(), nullptr, fd_.get(), nullptr, buffer.size(), 0);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno == EINTR) continue;
            // Not offered between these two files: copy through the buffer from now on.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
            return fail(last_os_error_text());
        }
        // Set once; every later call goes straight to the buffer.
        in_kernel_ = false;
    }
    const std::size_t n = TRY(reader.read_some(buffer));
    // A read of 0 is the end: nothing is written and 0 is answered, which stops copy_rest.
    if (n > 0) TRY(write_all(std::string_view(buffer.data(), n)));
    return n;
}

Result<> FileWriter::finish() { return fd_.close(); }

Result<> FileWriter::flush_to_disk() {
    if (::fsync(fd_.get()) != 0) return fail(last_os_error_text());
    return {};
}

Result<> rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace halvorn::platform

#pragma once
// Chunked file reading and writing for the transfers: a new file created
// exclusively (never an existing one, so no other file is clobbered), writes
// that either complete or fail, and a rename over the target.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "platform/fd.hpp"

namespace halvorn::platform {

class FileReader {
public:
    static Result<FileReader> open(const std::filesystem::path& path);
    // Reads from a file already open for reading.
    explicit FileReader(Fd fd) : fd_(std::move(fd)) {}
    // 0 at the end of the file.
    Result<std::size_t> read_some(std::span<char> buffer);

private:
    friend class FileWriter;
    Fd fd_;
};

class FileWriter {
public:
    Result<> write_all(std::string_view bytes);
    // Moves up to `buffer.size()` bytes from `reader` to the end of this file,
    // inside the kernel where it can (`buffer` is used otherwise); the count
    // moved, 0 at the end of the reader's file.
    Result<std::size_t> copy_some(FileReader& reader, std::span<char> buffer);
    // Closes the file; it is complete once this succeeded. No flush to the
    // disk: the file only counts once renamed over its target, and a flush per
    // file made an install of thousands of files several times slower.
    Result<> finish();
    // Flushes what was written to the disk.
    Result<> flush_to_disk();

private:
    friend class TempFile;
    explicit FileWriter(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
    bool in_kernel_ = true;
};

// The one copy loop: moves the rest of `reader` onto the end of `writer` with
// `copy_some`, at most `buffer.size()` bytes a call, and tells `moved` the
// running total after each call that moved any. Answers the total.
template <class Moved>
Result<std::uint64_t> copy_rest(FileReader& reader, FileWriter& writer, std::span<char> buffer, Moved&& moved) {
    std::uint64_t copied = 0;
    for (;;) {
        const std::size_t n = TRY(writer.copy_some(reader, buffer));
        if (n == 0) return copied;
        copied += n;
        moved(copied);
    }
}

// Atomically replaces `to` (if any) by `from`.
Result<> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvorn::platform

#pragma once
// Chunked file reading and writing for the transfers: a new file created
// exclusively (never an existing one, so no other file is clobbered), writes
// that either complete or fail, and a rename over the target.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace halvorn::platform {

class FileReader {
public:
    static Result<FileReader> open(const std::filesystem::path& path);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader();
    // 0 at the end of the file.
    Result<std::size_t> read_some(std::span<char> buffer);

private:
    friend class FileWriter;
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_ = -1;
};

class FileWriter {
public:
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&&) = delete;
    ~FileWriter();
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
    explicit FileWriter(int fd) : fd_(fd) {}
    int fd_ = -1;
    bool in_kernel_ = true;
};

// Atomically replaces `to` (if any) by `from`.
Result<> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvorn::platform

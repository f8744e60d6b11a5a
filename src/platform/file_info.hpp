#pragma once
// File metadata the client-file operations need: what a path names, its
// length, whether it can be opened for reading, and whether two paths reach
// the same file. Paths stay raw bytes here; only payloads turn them into text.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "platform/entries.hpp"  // is_folder, create_folders
#include "platform/fd.hpp"

namespace halvorn::platform {

struct FileInfo {
    bool is_regular = false;
    bool is_directory = false;
    // The size of a regular file; 0 for anything else.
    std::uint64_t length = 0;
};

// Follows symbolic links, like any open would; nothing when the path names
// nothing or cannot be reached.
std::optional<FileInfo> file_info(const std::filesystem::path& path);

// Opens the path for reading and closes it again. A folder is not a readable
// file, and a pipe does not block the caller.
Result<> check_readable(const std::filesystem::path& path);

// What a scan needs to know of one file, from one open and its fstat (a stat
// only when the open fails): nothing when the path names nothing or cannot be
// reached; `readable` as check_readable would say; `info` as file_info would.
struct FileProbe {
    bool readable = false;
    FileInfo info;
};
std::optional<FileProbe> probe_file(const char* path);

// A folder held open so that the files in it are probed by name, without the
// system walking the whole path again for each one.
class ProbeFolder {
public:
    // Nothing when the path does not reach a folder that can be held.
    static std::optional<ProbeFolder> open(const char* path);

    // probe_file of the entry `name` (one plain name) of this folder.
    std::optional<FileProbe> probe(const char* name) const;

private:
    explicit ProbeFolder(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

// True when both paths exist and reach the same file (hard links and other
// spellings of one path included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace halvorn::platform

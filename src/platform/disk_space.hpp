#pragma once
// How much room the file system holding a path has left.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"

namespace halvorn::platform {

struct DiskSpace {
    std::uint64_t available = 0;  // bytes this process may still write
    std::uint64_t total = 0;      // size of the whole file system
};

// The file system of `path`, which must exist (a file or a folder).
Result<DiskSpace> disk_space(const std::filesystem::path& path);

}  // namespace halvorn::platform

#pragma once
// A Windows program's image read as the Windows loader reads it before it
// maps one: the DOS header, the PE signature at the offset it gives, the file
// header, the optional header, the section table, and every section's raw
// data inside the file. Bytes after the last section (an installer's payload,
// a signature) belong to the file and do not matter.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "platform/fd.hpp"

namespace halvorn::platform {

inline constexpr std::uint16_t PE_MACHINE_I386 = 0x014c;
inline constexpr std::uint16_t PE_MACHINE_AMD64 = 0x8664;

struct WindowsImage {
    std::uint16_t machine = 0;          // the file header's machine field
    std::uint64_t end_of_sections = 0;  // where the last section's raw data ends
};

// The image of the file open at `file`; fails with what is missing or wrong
// ("the section table is cut"), or with the system's message where it cannot
// be read. Reads only the headers: a section's data counts as there when the
// file reaches its end.
Result<WindowsImage> read_windows_image(const Fd& file);

// The same for the file at `path`, opened without blocking on a pipe.
Result<WindowsImage> read_windows_image(const std::filesystem::path& path);

}  // namespace halvorn::platform

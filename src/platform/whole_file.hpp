#pragma once
// Whole-file reads and replacements. A replacement is written to a fresh
// temporary file beside the target and renamed over it only when complete, so
// a reader sees the old content or the new one, never a part.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace halvorn::platform {

Result<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces (or creates) `target` with `bytes`. On failure the target is as
// it was and the temporary file is gone. A target that is a symbolic link
// stays one: the file at the end of its links is replaced (or created). Where
// the path or its links end at anything but a regular file (a pipe, socket,
// device or folder), nothing is written and the write fails.
Result<> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Copies a regular file's content onto `target` the same way. A copy onto the
// source file itself is refused and changes nothing.
Result<> copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace halvorn::platform

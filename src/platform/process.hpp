#pragma once
// Starting other programs: no shell, no arguments of ours, the launcher's own
// environment, a working folder, and no waiting. A Windows program (a name
// ending in ".exe", any case) runs through `wine` from the search path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace halvorn::platform {

bool is_windows_program(const std::filesystem::path& program);

// The first executable regular file named `name` in the folders of `path_list`
// (a PATH value); nothing when none holds one. Relative folders are skipped:
// they would resolve against whatever the current folder happens to be.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view path_list);

// Whether the path reaches a regular file (links followed), the only thing
// that can be started, and for a Windows program whether it is a whole image
// (platform/pe_image.hpp), which the Windows loader would otherwise refuse.
// Fails with the system's message ("Is a directory (os error 21)" for a
// folder), or for a program that is not whole with a sentence that names it
// and the install that brings it back.
Result<> check_startable(const std::filesystem::path& program);

// Whether `wine` is the wrapper of Debian's packages under `root` (in its
// `usr/bin`, the 64-bit loader `usr/lib/wine/wine64` installed) while the
// 32-bit loader `usr/lib/wine/wine`, which only `wine32` brings, is not. Any
// other Wine is of a layout not known here and answers false.
bool wine_lacks_32bit_loader(const std::filesystem::path& wine, const std::filesystem::path& root);

// Starts the program with `working_dir` as its working folder. A relative
// program path is made absolute first (it would otherwise resolve inside the
// new working folder). The child is reaped by a waiter thread. Fails with the
// system's "{message} (os error {n})" when it cannot be started, and without
// starting anything when a Windows program is not whole or is a 32-bit one
// that a Wine under `system_root` cannot run (Wine would only say so on its
// own error output, which a player never sees).
Result<> start_program(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                       const std::filesystem::path& system_root = "/");

}  // namespace halvorn::platform

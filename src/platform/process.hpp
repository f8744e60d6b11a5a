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
// that can be started; otherwise the system's message ("Is a directory (os
// error 21)" for a folder).
Result<> check_startable(const std::filesystem::path& program);

// Starts the program with `working_dir` as its working folder. A relative
// program path is made absolute first (it would otherwise resolve inside the
// new working folder). The child is reaped by a waiter thread. Fails with the
// system's "{message} (os error {n})" when it cannot be started.
Result<> start_program(const std::filesystem::path& program, const std::filesystem::path& working_dir);

}  // namespace halvorn::platform

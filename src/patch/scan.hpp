#pragma once
// The full scan of the client folder against the manifest. The command body
// `run_full_scan` is declared with the other commands (patch/commands.hpp).
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

// The scan's verdict on one file: the empty text when it is in order.
std::string scan_issue(const fs::path& full_path, std::uint64_t expected_size);

}  // namespace halvorn

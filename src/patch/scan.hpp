#pragma once
// The full scan of the client folder against the manifest. The command body
// `run_full_scan` is declared with the other commands (patch/commands.hpp).
#include <string>

#include "core/app_handle.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"

namespace halvorn {

// The recorded client folder the scan, the repair and the move work on, when
// one is set and something exists there; else CLIENT_FOLDER_NOT_SET.
Result<fs::path> client_folder(const AppHandle& app);

// The scan's verdict on one file: the empty text when it is in order.
std::string scan_issue(const fs::path& full_path, std::uint64_t expected_size);

}  // namespace halvorn

#pragma once
// The full scan of the client folder against the manifest. The command body
// `run_full_scan` is declared with the other commands (patch/commands.hpp).
#include <optional>
#include <string>

#include "settings/client.hpp"
#include "settings/config.hpp"

namespace halvorn {

// The recorded client folder, when one is set and something exists there.
std::optional<fs::path> recorded_client_folder(const Config& config);

// The scan's verdict on one file: the empty text when it is in order.
std::string scan_issue(const fs::path& full_path, std::uint64_t expected_size);

}  // namespace halvorn

#pragma once
// Pieces of the game launch that tests look at directly.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/config.hpp"

namespace halvorn {

// The saved user name goes into the client's files only when saving is on,
// it is not empty, and it holds no control character.
bool username_is_written(const Config& config);

// "{name without trailing .exe}_instance_{ms}.exe"
std::string instance_copy_name(std::string_view program_name, std::uint64_t now_ms);

// Sets the login server, user name and graphics keys in the three files, one
// after the other. A file that cannot be written, or an existing one that is
// not UTF-8 text, is left as it is and the next one is written all the same.
void write_client_cfg_files(const fs::path& client_dir, const Config& config);

}  // namespace halvorn

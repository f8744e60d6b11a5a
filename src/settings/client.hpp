#pragma once
// The client folder the settings record, and finding the client program in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "settings/config_record.hpp"

namespace halvorn {

// The client program: the one the install downloads and the first looked for.
inline constexpr std::string_view CLIENT_EXE_NAME = "SWGEmu.exe";
inline constexpr std::string_view CLIENT_EXE_NAMES[] = {CLIENT_EXE_NAME, "SWGClient.exe"};

// What a command requires of the recorded client folder.
enum class ClientFolderNeed : std::uint8_t {
    set,      // a path is recorded
    present,  // a path is recorded and something is there (a file passes)
    folder,   // a path is recorded and it reaches a folder
};

// The recorded client folder when it meets `need`; else the answer's text for
// that need: "Client folder not set." (set, present) or "Client folder not set
// or does not exist." (folder).
Result<fs::path> client_folder(const Config& config, ClientFolderNeed need);
// The same with the settings read afresh.
Result<fs::path> client_folder(const AppHandle& app, ClientFolderNeed need);

// "SWGEmu.exe" when an entry of that name exists in the folder, else
// "SWGClient.exe" when one exists, else nothing. Any kind of entry counts.
std::optional<std::string> detect_client_exe(const fs::path& folder);

}  // namespace halvorn

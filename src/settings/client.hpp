#pragma once
// The client folder and finding the client program in it.
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

inline constexpr std::string_view CLIENT_EXE_NAMES[] = {"SWGEmu.exe", "SWGClient.exe"};

// The answer of every command that needs the client folder when none is recorded.
inline constexpr std::string_view CLIENT_FOLDER_NOT_SET = "Client folder not set.";

// "SWGEmu.exe" when an entry of that name exists in the folder, else
// "SWGClient.exe" when one exists, else nothing. Any kind of entry counts.
std::optional<std::string> detect_client_exe(const fs::path& folder);

}  // namespace halvorn

#include "settings/client.hpp"

#include "platform/entries.hpp"

namespace halvorn {

std::optional<std::string> detect_client_exe(const fs::path& folder) {
    for (auto name : CLIENT_EXE_NAMES)
        if (platform::entry_exists(folder / name)) return std::string(name);
    return std::nullopt;
}

}  // namespace halvorn

/*
 * Checks the recorded client folder against what a command needs, and finds the client program in
 * it. client_folder turns the config's clientPath into a path or into that need's error text. Its
 * handle form reads the settings afresh first.
 */
#include "settings/client.hpp"

#include "platform/entries.hpp"
#include "settings/config.hpp"

namespace halvorn {
namespace {

bool meets(const fs::path& folder, ClientFolderNeed need) {
    switch (need) {
        case ClientFolderNeed::set: return true;
        case ClientFolderNeed::present: return platform::entry_exists(folder);
        // Only a folder: a file there would be run by its default program.
        case ClientFolderNeed::folder: return platform::is_folder(folder);
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

std::string_view missing_text(ClientFolderNeed need) {
    if (need == ClientFolderNeed::folder) return "Client folder not set or does not exist.";
    return "Client folder not set.";
}

}  // namespace

Result<fs::path> client_folder(const Config& config, ClientFolderNeed need) {
    fs::path folder(config.clientPath);
    // An empty clientPath fails every need before the disk is looked at.
    if (folder.empty() || !meets(folder, need)) return fail(std::string(missing_text(need)));
    return folder;
}

Result<fs::path> client_folder(const AppHandle& app, ClientFolderNeed need) {
    return client_folder(load_config(app), need);
}

std::optional<std::string> detect_client_exe(const fs::path& folder) {
    for (auto name : CLIENT_EXE_NAMES)
        if (platform::entry_exists(folder / name)) return std::string(name);
    return std::nullopt;
}

}  // namespace halvorn

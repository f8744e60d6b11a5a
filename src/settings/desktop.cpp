// The commands that reach the desktop: the client's setup program, the client
// folder in the file manager, and the project's two web links.
#include <array>

#include "platform/entries.hpp"
#include "settings/answer.hpp"
#include "settings/client.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/links.hpp"

namespace halvorn {

bool is_allowed_link(std::string_view url) {
    if (url.starts_with(COMMUNITY_INVITE_PREFIX)) return true;
    if (url.starts_with(WEB_SITE_ADDRESS)) {
        // The site's address has no "/" of its own, so what follows must
        // start a path, query or fragment; "https://swghalvorn.com.evil" must not pass.
        std::string_view rest = url.substr(WEB_SITE_ADDRESS.size());
        return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
    }
    return false;
}

Json launch_setup(const AppHandle& app) {
    Config config = load_config(app);
    if (config.clientPath.empty()) return failure_answer(CLIENT_FOLDER_NOT_SET);
    const fs::path setup = fs::path(config.clientPath) / "SWGEmu_Setup.exe";
    if (!platform::entry_exists(setup)) return failure_answer("SWGEmu_Setup.exe not found in your client folder.");
    if (!app.system.start_setup) return failure_answer("Starting programs is not available.");
    return answer_of(app.system.start_setup(setup, config.clientPath));
}

Json open_client_folder(const AppHandle& app) {
    Config config = load_config(app);
    // Only a folder: a file named here would be run by its default program.
    if (config.clientPath.empty() || !platform::is_folder(config.clientPath))
        return failure_answer("Client folder not set or does not exist.");
    // A relative path is marked as one, so that it is never read as an address.
    std::string target = config.clientPath.front() == '/' ? config.clientPath : "./" + config.clientPath;
    if (!app.system.open_with_default) return failure_answer("Opening folders is not available.");
    return answer_of(app.system.open_with_default(target));
}

Json open_external(const AppHandle& app, const std::string& url) {
    if (!is_allowed_link(url)) return failure_answer("URL not allowed.");
    if (!app.system.open_with_default) return failure_answer("Opening links is not available.");
    return answer_of(app.system.open_with_default(url));
}

}  // namespace halvorn

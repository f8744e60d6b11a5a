// The commands that reach the desktop: the client's setup program, the client
// folder in the file manager, and the project's two web links.
#include <array>

#include "platform/entries.hpp"
#include "platform/process.hpp"
#include "settings/answer.hpp"
#include "settings/client.hpp"
#include "settings/commands.hpp"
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
    auto client = client_folder(app, ClientFolderNeed::set);
    if (!client) return failure_answer(client.error());
    const fs::path setup = *client / "SWGEmu_Setup.exe";
    if (!platform::entry_exists(setup)) return failure_answer("SWGEmu_Setup.exe not found in your client folder.");
    // As for the client: nothing is started where the start would fail.
    if (auto startable = platform::check_startable(setup); !startable) return failure_answer(startable.error());
    if (!app.system.start_setup) return failure_answer("Starting programs is not available.");
    return answer_of(app.system.start_setup(setup, *client));
}

Json open_client_folder(const AppHandle& app) {
    auto client = client_folder(app, ClientFolderNeed::folder);
    if (!client) return failure_answer(client.error());
    // A relative path is marked as one, so that it is never read as an address.
    const std::string& path = client->native();
    std::string target = path.front() == '/' ? path : "./" + path;
    if (!app.system.open_with_default) return failure_answer("Opening folders is not available.");
    return answer_of(app.system.open_with_default(target));
}

Json open_external(const AppHandle& app, const std::string& url) {
    if (!is_allowed_link(url)) return failure_answer("URL not allowed.");
    if (!app.system.open_with_default) return failure_answer("Opening links is not available.");
    return answer_of(app.system.open_with_default(url));
}

}  // namespace halvorn

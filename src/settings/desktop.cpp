// The commands that reach the desktop: the client's setup program, the client
// folder in the file manager, and the project's two web links.
#include <array>

#include "platform/entries.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/links.hpp"

namespace halvorn {
namespace {

Json outcome_ok() { return Json{{"success", true}}; }
Json outcome_error(std::string message) { return Json{{"success", false}, {"error", std::move(message)}}; }

}  // namespace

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
    if (config.clientPath.empty()) return outcome_error("Client folder not set.");
    const fs::path setup = fs::path(config.clientPath) / "SWGEmu_Setup.exe";
    if (!platform::entry_exists(setup)) return outcome_error("SWGEmu_Setup.exe not found in your client folder.");
    if (!app.system.start_setup) return outcome_error("Starting programs is not available.");
    if (auto started = app.system.start_setup(setup, config.clientPath); !started)
        return outcome_error(started.error());
    return outcome_ok();
}

Json open_client_folder(const AppHandle& app) {
    Config config = load_config(app);
    // Only a folder: a file named here would be run by its default program.
    if (config.clientPath.empty() || !platform::is_folder(config.clientPath))
        return outcome_error("Client folder not set or does not exist.");
    // A relative path is marked as one, so that it is never read as an address.
    std::string target = config.clientPath.front() == '/' ? config.clientPath : "./" + config.clientPath;
    if (!app.system.open_with_default) return outcome_error("Opening folders is not available.");
    if (auto opened = app.system.open_with_default(target); !opened) return outcome_error(opened.error());
    return outcome_ok();
}

Json open_external(const AppHandle& app, const std::string& url) {
    if (!is_allowed_link(url)) return outcome_error("URL not allowed.");
    if (!app.system.open_with_default) return outcome_error("Opening links is not available.");
    if (auto opened = app.system.open_with_default(url); !opened) return outcome_error(opened.error());
    return outcome_ok();
}

}  // namespace halvorn

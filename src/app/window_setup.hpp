#pragma once
// How the launcher's window is put together from the application context: its
// options, the permission check the bridge asks, and the page it serves. The
// launcher and the event benchmark open the same window through these.
#include <string>
#include <string_view>
#include <vector>

#include "context/app_context.hpp"
#include "platform/gtk/window.hpp"
#include "shell/bridge.hpp"

namespace halvorn {

// Runs in the page with the batch as its argument; the interface may be missing
// while a page is still loading.
inline constexpr std::string_view RECEIVE_BODY =
    "const shell = window.__halvornShell; if (shell && shell.__receive) return shell.__receive(batch);";

// The user scripts of the page, its shell interface carrying `token`, the
// names of page_names() and the long operations still running that the page
// is to follow (a JSON array, see Bridge::new_page; empty at the first load).
std::vector<std::string> page_scripts(const AppContext& context, std::string_view token,
                                      const Json& running = Json::array());

// The window `main` of the context, its shell interface carrying this run's token.
platform::gtk::WindowOptions main_window_options(const AppContext& context, std::string_view token, bool automation);

// What the bridge may do with a command key coming from the window's own page.
Access access_of(const PermissionAuthority& authority, std::string_view key);

// Serves the embedded page and hands the page's messages to the bridge; a
// page loaded afresh gets a new secret.
platform::gtk::WindowHooks page_hooks(const AppContext& context, Bridge& bridge);

}  // namespace halvorn

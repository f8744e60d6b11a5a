#pragma once
// The bodies of the page's 26 commands. Each takes the application handle and
// its decoded arguments and answers exactly one JSON value; none throws or
// rejects. `cancel_operation` is answered by the dispatcher itself.
#include <string>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

// Settings, profiles and game launch (src/settings/).
Json get_config(const AppHandle& app);
Json save_config(const AppHandle& app, const Json& cfg);
Json is_client_ready(const AppHandle& app);
Json launch_game(const AppHandle& app);
Json launch_setup(const AppHandle& app);
Json open_client_folder(const AppHandle& app);
Json open_external(const AppHandle& app, const std::string& url);
Json get_profiles_cmd(const AppHandle& app);
Json migrate_profile(const AppHandle& app, const std::string& source, const std::string& target);
Json get_presets(const AppHandle& app);
Json save_preset(const AppHandle& app, const std::string& name, const std::string& source);
Json load_preset(const AppHandle& app, const std::string& name, const std::string& target);
Json delete_preset(const AppHandle& app, const std::string& name);

// Patch service and client files (src/patch/).
Json select_install_source_directory(const AppHandle& app);
Json select_install_destination_directory(const AppHandle& app);
Json select_move_directory(const AppHandle& app);
Json change_client_directory(const AppHandle& app);
Json check_install_directories(const std::string& sourceDir, const std::string& destDir);
Json check_for_updates(const AppHandle& app);
Json check_launcher_update(const AppHandle& app);
Json get_server_status(const AppHandle& app);
// The long operations emit their progress events through `app.emit`, obey
// `*app.cancel` and answer null after their final payload.
Json run_full_scan(const AppHandle& app);
Json start_repair(const AppHandle& app, const std::vector<std::string>& filesToRepair);
Json start_move_directory(const AppHandle& app, const std::string& newDir);
Json run_install_from_swg(const AppHandle& app, const std::string& sourceDir, const std::string& destDir);

}  // namespace halvorn

#pragma once
// The bodies of the settings, profile and game-launch commands. Each takes the
// application handle and its decoded arguments and answers exactly one JSON
// value; none throws or rejects.
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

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

}  // namespace halvorn

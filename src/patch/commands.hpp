#pragma once
// The bodies of the patch service's and the client folder's commands. Each
// takes the application handle (those that need them, the patch service's
// options next) and its decoded arguments and answers exactly one JSON value;
// none throws or rejects.
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "patch/options.hpp"

namespace halvorn {

Json select_install_source_directory(const AppHandle& app);
Json select_install_destination_directory(const AppHandle& app);
Json select_move_directory(const AppHandle& app);
Json change_client_directory(const AppHandle& app);
Json check_install_directories(const std::string& sourceDir, const std::string& destDir);
Json check_for_updates(const AppHandle& app);
Json check_launcher_update(const AppHandle& app);
// The galaxies' game ports come with the options.
Json get_server_status(const AppHandle& app, const PatchOptions& options);
// The long operations emit their progress events through `app.emit`, obey
// the options' cancel flag and answer null after their final payload.
Json run_full_scan(const AppHandle& app, const PatchOptions& options);
Json start_repair(const AppHandle& app, const PatchOptions& options, const std::vector<std::string>& filesToRepair);
Json start_move_directory(const AppHandle& app, const PatchOptions& options, const std::string& newDir);
Json run_install_from_swg(const AppHandle& app, const PatchOptions& options, const std::string& sourceDir,
                          const std::string& destDir);

}  // namespace halvorn

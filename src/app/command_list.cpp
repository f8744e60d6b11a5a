#include "app/command_list.hpp"

#include "patch/commands.hpp"
#include "settings/commands.hpp"
#include "shell/dispatcher.hpp"

namespace halvorn {

std::vector<Command> launcher_commands() {
    using namespace registry;
    return {
        main_thread("get_config", get_config),
        main_thread("save_config", save_config, any("cfg")),
        main_thread("is_client_ready", is_client_ready),
        main_thread("launch_game", launch_game),
        main_thread("launch_setup", launch_setup),
        main_thread("open_client_folder", open_client_folder),
        main_thread("open_external", open_external, text("url")),
        main_thread("select_install_source_directory", select_install_source_directory),
        main_thread("select_install_destination_directory", select_install_destination_directory),
        main_thread("change_client_directory", change_client_directory),
        main_thread("select_move_directory", select_move_directory),
        main_thread("check_install_directories", check_install_directories, text("sourceDir"), text("destDir")),
        main_thread("get_profiles_cmd", get_profiles_cmd),
        main_thread("migrate_profile", migrate_profile, text("source"), text("target")),
        main_thread("get_presets", get_presets),
        main_thread("save_preset", save_preset, text("name"), text("source")),
        main_thread("load_preset", load_preset, text("name"), text("target")),
        main_thread("delete_preset", delete_preset, text("name")),
        task("check_for_updates", check_for_updates),
        task("check_launcher_update", check_launcher_update),
        task("get_server_status", get_server_status),
        long_operation("start_full_scan", "scan-progress", run_full_scan),
        long_operation("start_repair", "repair-progress", start_repair, texts("filesToRepair")),
        long_operation("start_move_directory", "move-progress", start_move_directory, text("newDir")),
        long_operation("start_install_from_swg", "install-progress", run_install_from_swg, text("sourceDir"),
                       text("destDir")),
    };
}

std::string page_names() {
    Json commands = Json::array();
    Json events = Json::object();
    for (const Command& command : launcher_commands()) {
        commands.push_back(std::string(command.name));
        if (!command.event.empty()) events[std::string(command.name)] = std::string(command.event);
    }
    commands.push_back(std::string(CANCEL_OPERATION));
    return Json{{"commands", commands}, {"events", events}}.dump();
}

}  // namespace halvorn

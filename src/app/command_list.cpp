#include "app/command_list.hpp"

#include "patch/commands.hpp"
#include "settings/commands.hpp"

namespace halvorn {

std::vector<NamedBody> launcher_commands() {
    using A = const AppHandle&;
    using Args = const Arguments&;
    return {
        {"get_config", [](A app, Args) { return get_config(app); }},
        {"save_config", [](A app, Args args) { return save_config(app, args.any(0)); }},
        {"is_client_ready", [](A app, Args) { return is_client_ready(app); }},
        {"launch_game", [](A app, Args) { return launch_game(app); }},
        {"launch_setup", [](A app, Args) { return launch_setup(app); }},
        {"open_client_folder", [](A app, Args) { return open_client_folder(app); }},
        {"open_external", [](A app, Args args) { return open_external(app, args.text(0)); }},
        {"select_install_source_directory", [](A app, Args) { return select_install_source_directory(app); }},
        {"select_install_destination_directory", [](A app, Args) { return select_install_destination_directory(app); }},
        {"change_client_directory", [](A app, Args) { return change_client_directory(app); }},
        {"select_move_directory", [](A app, Args) { return select_move_directory(app); }},
        {"check_install_directories",
         [](A, Args args) { return check_install_directories(args.text(0), args.text(1)); }},
        {"get_profiles_cmd", [](A app, Args) { return get_profiles_cmd(app); }},
        {"migrate_profile", [](A app, Args args) { return migrate_profile(app, args.text(0), args.text(1)); }},
        {"get_presets", [](A app, Args) { return get_presets(app); }},
        {"save_preset", [](A app, Args args) { return save_preset(app, args.text(0), args.text(1)); }},
        {"load_preset", [](A app, Args args) { return load_preset(app, args.text(0), args.text(1)); }},
        {"delete_preset", [](A app, Args args) { return delete_preset(app, args.text(0)); }},
        {"check_for_updates", [](A app, Args) { return check_for_updates(app); }},
        {"check_launcher_update", [](A app, Args) { return check_launcher_update(app); }},
        {"get_server_status", [](A app, Args) { return get_server_status(app); }},
        {"start_full_scan", [](A app, Args) { return run_full_scan(app); }},
        {"start_repair", [](A app, Args args) { return start_repair(app, args.texts(0)); }},
        {"start_move_directory", [](A app, Args args) { return start_move_directory(app, args.text(0)); }},
        {"start_install_from_swg",
         [](A app, Args args) { return run_install_from_swg(app, args.text(0), args.text(1)); }},
    };
}

}  // namespace halvorn

/*
 * Builds the launcher's command table and the list of names the page may use. launcher_commands
 * gives each command its name, where it runs (on the main thread, as a joined task, or as a long
 * operation with a progress event) and its argument keys. with_options binds the patch options
 * into the patch service's bodies so they are called like the rest, and operation_row attaches an
 * operation's event and end function. page_names builds the same table only to read names and
 * events from it.
 */
#include "app/command_list.hpp"

#include <atomic>

#include "patch/commands.hpp"
#include "patch/operation.hpp"
#include "settings/commands.hpp"
#include "shell/dispatcher.hpp"

namespace halvorn {
namespace {

// A long operation's row: its event, and the operation's own stand-in end.
template <class Body, class... T>
Command operation_row(std::string_view name, const LongOperation& operation, Body body, registry::Arg<T>... args) {
    // The end function holds `operation` by reference, so the operation object passed in must
    // outlive every command built from it.
    return registry::long_operation(
        name, operation.event,
        [&operation](std::optional<std::string_view> failure) { return stand_in_end(operation, failure); },
        std::move(body), args...);
}

// A body of the patch service with the options handed in, called as every
// other body is: with the handle and the decoded arguments.
template <class Body>
auto with_options(const PatchOptions& options, Body body) {
    // The options are captured by copy, so the closure does not depend on the caller's `options`
    // object; the body gets the handle, then the options, then the decoded arguments, in that
    // order.
    return [options, body](const AppHandle& app, const auto&... args) { return body(app, options, args...); };
}

}  // namespace

std::vector<Command> launcher_commands(const PatchOptions& patch) {
    using namespace registry;
    // The order here is the order of the `commands` array in page_names, which appends
    // cancel_operation after all of them.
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
        joined_task("check_for_updates", check_for_updates),
        joined_task("check_launcher_update", check_launcher_update),
        joined_task("get_server_status", with_options(patch, get_server_status)),
        operation_row("start_full_scan", SCAN_OPERATION, with_options(patch, run_full_scan)),
        operation_row("start_repair", REPAIR_OPERATION, with_options(patch, start_repair), texts("filesToRepair")),
        operation_row("start_move_directory", MOVE_OPERATION, with_options(patch, start_move_directory),
                      text("newDir")),
        operation_row("start_install_from_swg", INSTALL_OPERATION, with_options(patch, run_install_from_swg),
                      text("sourceDir"), text("destDir")),
    };
}

std::string page_names() {
    Json commands = Json::array();
    Json events = Json::object();
    // The names alone: no body runs, and none obeys this flag.
    std::atomic<bool> unused{false};
    // The flag is a local, and the vector of commands is a temporary that lives only for this
    // loop, so no closure that copied these options outlives the flag.
    for (const Command& command : launcher_commands(PatchOptions{.cancel = unused})) {
        commands.push_back(std::string(command.name));
        // Only commands with a non-empty event get an entry, keyed by command name:
        // start_full_scan, for example, maps to SCAN_OPERATION's event.
        if (!command.event.empty()) events[std::string(command.name)] = std::string(command.event);
    }
    commands.push_back(std::string(CANCEL_OPERATION));
    const Json texts{{"operationEnded", std::string(OPERATION_ENDED_UNREPORTED)}};
    return Json{{"commands", commands}, {"events", events}, {"texts", texts}}.dump();
}

}  // namespace halvorn

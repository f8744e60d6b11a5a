#pragma once
// The page protocol's 26 commands, written once: the name, whether the body takes
// the application handle, the argument keys in decoding order with their kinds,
// and where the body runs. The dispatcher, the task wrappers and the tests all
// read this table.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace halvorn {

enum class ArgKind {
    text,       // a JSON string
    text_list,  // a JSON array of JSON strings, possibly empty
    any,        // any JSON value, null included, handed over unchanged
};

enum class Runs {
    main_thread,  // inside dispatch_command, answered before it returns
    task,         // on a worker of the task pool, decoded and answered there
    dispatcher,   // answered by the dispatcher itself (cancel_operation)
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

struct CommandSpec {
    std::string_view name;
    bool takes_app;
    std::array<ArgSpec, 2> arg_storage;
    std::size_t arg_count;
    Runs runs;
    // The progress event of a long operation; empty for every other command.
    std::string_view event;

    constexpr std::span<const ArgSpec> args() const { return {arg_storage.data(), arg_count}; }
};

namespace command_table_detail {
constexpr CommandSpec row(std::string_view name, bool app, Runs runs) { return {name, app, {}, 0, runs, {}}; }
constexpr CommandSpec row(std::string_view name, bool app, Runs runs, ArgSpec a) {
    return {name, app, {a, ArgSpec{}}, 1, runs, {}};
}
constexpr CommandSpec row(std::string_view name, bool app, Runs runs, ArgSpec a, ArgSpec b) {
    return {name, app, {a, b}, 2, runs, {}};
}
constexpr CommandSpec long_op(CommandSpec entry, std::string_view event) {
    entry.event = event;
    return entry;
}
constexpr ArgSpec text(std::string_view key) { return {key, ArgKind::text}; }
constexpr ArgSpec texts(std::string_view key) { return {key, ArgKind::text_list}; }
constexpr ArgSpec any(std::string_view key) { return {key, ArgKind::any}; }
}  // namespace command_table_detail

inline constexpr std::array<CommandSpec, 26> COMMANDS = [] {
    using namespace command_table_detail;
    constexpr auto M = Runs::main_thread;
    constexpr auto T = Runs::task;
    return std::array<CommandSpec, 26>{
        row("get_config", true, M),
        row("save_config", true, M, any("cfg")),
        row("is_client_ready", true, M),
        row("launch_game", true, M),
        row("launch_setup", true, M),
        row("open_client_folder", true, M),
        row("open_external", false, M, text("url")),
        row("select_install_source_directory", true, M),
        row("select_install_destination_directory", true, M),
        row("change_client_directory", true, M),
        row("select_move_directory", true, M),
        row("check_install_directories", false, M, text("sourceDir"), text("destDir")),
        row("get_profiles_cmd", true, M),
        row("migrate_profile", true, M, text("source"), text("target")),
        row("get_presets", true, M),
        row("save_preset", true, M, text("name"), text("source")),
        row("load_preset", true, M, text("name"), text("target")),
        row("delete_preset", true, M, text("name")),
        row("cancel_operation", false, Runs::dispatcher),
        row("check_for_updates", true, T),
        row("check_launcher_update", false, T),
        row("get_server_status", false, T),
        long_op(row("start_full_scan", true, T), "scan-progress"),
        long_op(row("start_repair", true, T, texts("filesToRepair")), "repair-progress"),
        long_op(row("start_move_directory", true, T, text("newDir")), "move-progress"),
        long_op(row("start_install_from_swg", true, T, text("sourceDir"), text("destDir")), "install-progress"),
    };
}();

// The row whose name equals `name` byte for byte; nothing for any other name.
constexpr const CommandSpec* find_command(std::string_view name) {
    // Names are at most 36 bytes; comparing the length first rejects most rows.
    for (const auto& entry : COMMANDS)
        if (entry.name.size() == name.size() && entry.name == name) return &entry;
    return nullptr;
}

constexpr std::size_t command_index(const CommandSpec& entry) {
    return static_cast<std::size_t>(&entry - COMMANDS.data());
}

}  // namespace halvorn

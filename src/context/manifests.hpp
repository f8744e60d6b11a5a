#pragma once
// The permission manifests of the shell's facilities and its two plugins, as
// plain tables: each facility's commands, default set first (in the default
// set's own order), then the rest. Every command C gets the pair "allow-C" and
// "deny-C" (with "_" written "-"); the manifest maps are built from these tables
// when the context is assembled.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace halvorn::manifests {

// A further permission pair that names another command of the same facility.
struct AliasPair {
    std::string_view name;
    std::string_view command;
};

struct FacilityTable {
    std::string_view key;
    // The facility part of the command keys.
    std::string_view facility;
    std::span<const std::string_view> default_commands;
    std::span<const std::string_view> other_commands;
    std::span<const AliasPair> aliases = {};
};

inline constexpr std::string_view CORE_KEY = "core";
inline constexpr std::array<std::string_view, 9> CORE_DEFAULT_MEMBERS = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

inline constexpr std::string_view APP_DEFAULT[] = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};
inline constexpr std::string_view APP_OTHER[] = {
    "show", "hide", "list_data_stores", "remove_data_store", "default_window_icon", "set_theme", "set_dock_visibility",
};

inline constexpr std::string_view EVENT_DEFAULT[] = {"listen", "unlisten", "emit", "emit_to"};

inline constexpr std::string_view IMAGE_DEFAULT[] = {"new", "from_bytes", "from_path", "rgba", "size"};

inline constexpr std::string_view MENU_DEFAULT[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu",
    "set_as_help_menu",
    "is_checked",
    "set_checked",
    "set_icon",
};

inline constexpr std::string_view PATH_DEFAULT[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

inline constexpr std::string_view RESOURCES_DEFAULT[] = {"close"};

inline constexpr std::string_view TRAY_DEFAULT[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_template",
    "set_icon_and_template",
    "set_show_menu_on_left_click",
};

inline constexpr std::string_view WEBVIEW_DEFAULT[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};
inline constexpr std::string_view WEBVIEW_OTHER[] = {
    "create_webview",
    "create_webview_window",
    "webview_close",
    "webview_hide",
    "webview_show",
    "set_webview_position",
    "set_webview_size",
    "set_webview_focus",
    "set_webview_zoom",
    "set_webview_background_color",
    "set_webview_auto_resize",
    "reparent",
    "print",
    "clear_all_browsing_data",
};

inline constexpr std::string_view WINDOW_DEFAULT[] = {
    // other queries, position, size and scale
    "get_all_windows",
    "scale_factor",
    "inner_position",
    "outer_position",
    "inner_size",
    "outer_size",
    // state
    "is_fullscreen",
    "is_minimized",
    "is_maximized",
    "is_focused",
    "is_decorated",
    "is_resizable",
    "is_maximizable",
    "is_minimizable",
    "is_closable",
    "is_visible",
    "is_enabled",
    // other queries, monitors, cursor
    "title",
    "current_monitor",
    "primary_monitor",
    "monitor_from_point",
    "available_monitors",
    "cursor_position",
    "theme",
    "is_always_on_top",
    "activity_name",
    "scene_identifier",
    // the shell's own maximize toggle (double click on a drag region)
    "internal_toggle_maximize",
};
inline constexpr std::string_view WINDOW_OTHER[] = {
    // cursor
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_ignore_cursor_events",
    // dragging
    "start_dragging",
    "start_resize_dragging",
    // window management
    "create",
    "destroy",
    "close",
    "show",
    "hide",
    "center",
    "minimize",
    "unminimize",
    "maximize",
    "unmaximize",
    "toggle_maximize",
    "request_user_attention",
    // geometry
    "set_position",
    "set_size",
    "set_min_size",
    "set_max_size",
    "set_size_constraints",
    // abilities and frame
    "set_resizable",
    "set_maximizable",
    "set_minimizable",
    "set_closable",
    "set_decorations",
    "set_shadow",
    "set_always_on_top",
    "set_always_on_bottom",
    "set_skip_taskbar",
    "set_visible_on_all_workspaces",
    "set_content_protected",
    // full-screen, focus and enabling
    "set_fullscreen",
    "set_simple_fullscreen",
    "set_focus",
    "set_focusable",
    "set_enabled",
    // appearance
    "set_title",
    "set_icon",
    "set_theme",
    "set_background_color",
    "set_effects",
    "set_title_bar_style",
    "set_overlay_icon",
    "set_badge_count",
    "set_badge_label",
    "set_progress_bar",
};

inline constexpr std::string_view DIALOG_DEFAULT[] = {"message", "save", "open"};
// Asking a question and asking for a confirmation are message boxes as well.
inline constexpr AliasPair DIALOG_ALIASES[] = {{"ask", "message"}, {"confirm", "message"}};

inline constexpr std::string_view SHELL_DEFAULT[] = {"open"};
inline constexpr std::string_view SHELL_OTHER[] = {"execute", "spawn", "stdin_write", "kill"};

// In the order the manifest map is built in, after "core".
inline constexpr std::array<FacilityTable, 11> FACILITIES = {{
    {"core:app", "app", APP_DEFAULT, APP_OTHER},
    {"core:event", "event", EVENT_DEFAULT, {}},
    {"core:image", "image", IMAGE_DEFAULT, {}},
    {"core:menu", "menu", MENU_DEFAULT, {}},
    {"core:path", "path", PATH_DEFAULT, {}},
    {"core:resources", "resources", RESOURCES_DEFAULT, {}},
    {"core:tray", "tray", TRAY_DEFAULT, {}},
    {"core:webview", "webview", WEBVIEW_DEFAULT, WEBVIEW_OTHER},
    {"core:window", "window", WINDOW_DEFAULT, WINDOW_OTHER},
    {"dialog", "dialog", DIALOG_DEFAULT, {}, DIALOG_ALIASES},
    {"shell", "opener", SHELL_DEFAULT, SHELL_OTHER},
}};

// The window the capability applies to. What it grants are the permissions
// the shell's facility rows name (shell/bridge_facilities.cpp), handed over by
// the composition root.
inline constexpr std::string_view CAPABILITY_WINDOW = "main";

// --- compile-time checks of the tables -------------------------------------

constexpr std::size_t command_count() {
    std::size_t n = 0;
    for (const auto& f : FACILITIES) n += f.default_commands.size() + f.other_commands.size();
    return n;
}

constexpr std::size_t permission_count() {
    std::size_t n = 0;
    for (const auto& f : FACILITIES) n += 2 * (f.default_commands.size() + f.other_commands.size() + f.aliases.size());
    return n;
}

constexpr bool no_duplicate_commands() {
    for (const auto& f : FACILITIES) {
        std::array<std::span<const std::string_view>, 2> lists{f.default_commands, f.other_commands};
        std::size_t total = 0;
        for (auto l : lists) total += l.size();
        for (std::size_t i = 0; i < total; ++i)
            for (std::size_t j = i + 1; j < total; ++j) {
                auto at = [&](std::size_t k) {
                    return k < lists[0].size() ? lists[0][k] : lists[1][k - lists[0].size()];
                };
                if (at(i) == at(j)) return false;
            }
    }
    return true;
}

static_assert(command_count() == 171, "the facilities have 171 commands");
static_assert(permission_count() == 346, "the manifests hold 346 permissions");
static_assert(no_duplicate_commands(), "a facility lists a command twice");

}  // namespace halvorn::manifests

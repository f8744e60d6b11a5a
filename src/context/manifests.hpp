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

inline constexpr std::string_view core_key = "core";
inline constexpr std::array<std::string_view, 9> core_default_members = {
    "core:path:default",  "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default",
};

inline constexpr std::string_view app_default[] = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};
inline constexpr std::string_view app_other[] = {
    "show", "hide", "list_data_stores", "remove_data_store", "default_window_icon", "set_theme", "set_dock_visibility",
};

inline constexpr std::string_view event_default[] = {"listen", "unlisten", "emit", "emit_to"};

inline constexpr std::string_view image_default[] = {"new", "from_bytes", "from_path", "rgba", "size"};

inline constexpr std::string_view menu_default[] = {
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

inline constexpr std::string_view path_default[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

inline constexpr std::string_view resources_default[] = {"close"};

inline constexpr std::string_view tray_default[] = {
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

inline constexpr std::string_view webview_default[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};
inline constexpr std::string_view webview_other[] = {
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

inline constexpr std::string_view window_default[] = {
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
inline constexpr std::string_view window_other[] = {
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

inline constexpr std::string_view dialog_default[] = {"message", "save", "open"};
// Asking a question and asking for a confirmation are message boxes as well.
inline constexpr AliasPair dialog_aliases[] = {{"ask", "message"}, {"confirm", "message"}};

inline constexpr std::string_view shell_default[] = {"open"};
inline constexpr std::string_view shell_other[] = {"execute", "spawn", "stdin_write", "kill"};

// In the order the manifest map is built in, after "core".
inline constexpr std::array<FacilityTable, 11> facilities = {{
    {"core:app", "app", app_default, app_other},
    {"core:event", "event", event_default, {}},
    {"core:image", "image", image_default, {}},
    {"core:menu", "menu", menu_default, {}},
    {"core:path", "path", path_default, {}},
    {"core:resources", "resources", resources_default, {}},
    {"core:tray", "tray", tray_default, {}},
    {"core:webview", "webview", webview_default, webview_other},
    {"core:window", "window", window_default, window_other},
    {"dialog", "dialog", dialog_default, {}, dialog_aliases},
    {"shell", "opener", shell_default, shell_other},
}};

// The window the capability applies to. What it grants are the permissions
// the shell's facility rows name (shell/bridge_facilities.cpp), handed over by
// the composition root.
inline constexpr std::string_view capability_window = "main";

// --- compile-time checks of the tables -------------------------------------

constexpr std::size_t command_count() {
    std::size_t n = 0;
    for (const auto& f : facilities) n += f.default_commands.size() + f.other_commands.size();
    return n;
}

constexpr std::size_t permission_count() {
    std::size_t n = 0;
    for (const auto& f : facilities) n += 2 * (f.default_commands.size() + f.other_commands.size() + f.aliases.size());
    return n;
}

constexpr bool no_duplicate_commands() {
    for (const auto& f : facilities) {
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

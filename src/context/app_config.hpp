#pragma once
// The fixed application configuration: identity, the one window, packaging and
// security settings, and the package information kept beside them. Everything
// here is decided when the program is built; nothing is read at run time.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace halvorn {

struct WindowConfig {
    std::string_view label;
    bool create_at_start;
    // Path inside the embedded assets, never an outside address.
    std::string_view page;
    std::string_view title;
    double inner_width;
    double inner_height;
    // No position and no centring: the window manager places the window.
    bool centered;
    bool resizable;
    bool maximizable;
    bool minimizable;
    bool closable;
    // The page draws its own title bar, so the system frame is off.
    bool decorations;
    bool shadow;
    bool transparent;
    bool fullscreen;
    bool maximized;
    bool visible;
    bool focus;
    bool focusable;
    bool always_on_top;
    bool always_on_bottom;
    bool visible_on_all_workspaces;
    bool skip_taskbar;
    bool content_protected;
    bool drag_drop_enabled;
    bool zoom_hotkeys_enabled;
    bool browser_extensions_enabled;
    bool incognito;
    bool use_https_scheme;
    bool javascript_enabled;
};

struct SecurityConfig {
    // Content-Security-Policy sent with every page file; see
    // `content_security_policy`. The page holds a bridge that starts programs and
    // deletes folders, so it never runs without one.
    bool send_csp;
    bool freeze_prototype;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    // Names the application data folder as well.
    std::string_view identifier;
    std::array<WindowConfig, 1> windows;
    // The page's source folder, relative to the configuration's own folder.
    std::string_view frontend_dist;
    std::array<std::string_view, 5> icons;
    SecurityConfig security;
    // The shell puts its global script interface into the page.
    bool with_global_shell_interface;
    bool tray_icon;
};

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;
    std::string build;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct PackageInfo {
    std::string_view name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view internal_name;
};

// The configuration as built into the program.
const AppConfig& app_config();

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// The package information; fails only if the built-in version text is broken.
Result<PackageInfo> package_info();

// The policy the page is served with: the page's own origin for everything,
// scripts also by the given hashes ("'sha256-...'"), the one web-font service
// for styles and fonts, and no frames, objects, base URI or form targets.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

}  // namespace halvorn

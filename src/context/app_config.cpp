/*
 * Holds the launcher's fixed configuration as constexpr data and parses its version text.
 * package_info parses CONFIG.version through parse_semver. parse_semver splits off build metadata
 * after '+', then the pre-release after '-', and then requires exactly three dot-separated
 * numbers. content_security_policy assembles the policy text, adding the given script hashes to
 * script-src.
 */
#include "context/app_config.hpp"

#include <charconv>

namespace halvorn {

namespace {

constexpr WindowConfig MAIN_WINDOW{
    .label = "main",
    .create_at_start = true,
    .page = "index.html",
    .title = "SWG: Halvorn Launcher",
    .inner_width = 1000.0,
    .inner_height = 650.0,
    .centered = false,
    .resizable = false,
    .maximizable = false,
    .minimizable = true,
    .closable = true,
    .decorations = false,
    .shadow = true,
    .transparent = false,
    .fullscreen = false,
    .maximized = false,
    .visible = true,
    .focus = true,
    .focusable = true,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .skip_taskbar = false,
    .content_protected = false,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .browser_extensions_enabled = false,
    .incognito = false,
    .use_https_scheme = false,
    .javascript_enabled = true,
};

// windows[0] is the window main_window_options reads, and identifier also names the toolkit and
// the program.
constexpr AppConfig CONFIG{
    .product_name = "SWGHalvornLauncher",
    .version = LAUNCHER_VERSION_TEXT,
    .identifier = "com.swghalvorn.launcher",
    .windows = {MAIN_WINDOW},
    .frontend_dist = "../ui",
    .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
    .security = {.send_csp = true, .freeze_prototype = false},
    .with_global_shell_interface = true,
    .tray_icon = false,
};

// True for one or more dot-separated pieces, each non-empty and made only of ASCII letters, digits
// or '-'. For example, "rc.1" passes, while "rc..1" and "a." fail, because after the final dot the
// next piece is empty.
bool is_identifier_text(std::string_view s) {
    if (s.empty()) return false;
    for (std::string_view part = s;;) {
        const auto dot = part.find('.');
        const auto piece = part.substr(0, dot);
        if (piece.empty()) return false;
        for (char c : piece) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return false;
        }
        if (dot == std::string_view::npos) return true;
        part = part.substr(dot + 1);
    }
}

// Rejects empty text, trailing non-digits, values too large for 64 bits (from_chars then reports
// an error) and leading zeros other than a lone "0": "07" fails and "0" passes. `whole` is used
// only in the message.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view whole) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || (s.size() > 1 && s[0] == '0'))
        return fail("invalid version number in \"" + std::string(whole) + "\"");
    return n;
}

}  // namespace

const AppConfig& app_config() { return CONFIG; }

Result<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // '+' is split off first because build metadata may itself hold '-'. For "1.2.3-rc.1+b-5",
    // build becomes "b-5" and core becomes "1.2.3-rc.1"; the dash step then gives pre "rc.1" and
    // core "1.2.3".
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!is_identifier_text(v.build)) return fail("invalid build metadata in \"" + std::string(text) + "\"");
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!is_identifier_text(v.pre)) return fail("invalid pre-release in \"" + std::string(text) + "\"");
        core = core.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return fail("expected MAJOR.MINOR.PATCH in \"" + std::string(text) + "\"");
        *fields[i] = TRY(parse_number(core.substr(0, dot), text));
        // At the third field the dot is npos, so substr(0, dot) took all that was left.
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    return v;
}

// Fails with parse_semver's message when LAUNCHER_VERSION_TEXT is not a valid version.
Result<PackageInfo> package_info() {
    return PackageInfo{
        .name = "SWGHalvornLauncher",
        .version = TRY(parse_semver(CONFIG.version)),
        .authors = "SWG: Halvorn",
        .description = "SWG: Halvorn Launcher",
        .internal_name = "app",
    };
}

// Each hash is appended after a space, so with no hashes script-src is only 'self', and two hashes
// give "script-src 'self' h1 h2".
std::string content_security_policy(std::span<const std::string_view> script_hashes) {
    std::string scripts = "script-src 'self'";
    for (auto h : script_hashes) (scripts += ' ') += h;
    return "default-src 'self'; " + scripts +
           "; style-src 'self' https://fonts.googleapis.com"
           "; font-src 'self' https://fonts.gstatic.com"
           "; img-src 'self'; connect-src 'self'"
           "; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'"
           "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace halvorn

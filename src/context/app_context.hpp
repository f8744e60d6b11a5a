#pragma once
// The application context: everything the shell needs to open the window and
// serve the page, built once at start-up on a thread of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "context/app_config.hpp"
#include "context/assets.hpp"
#include "context/permissions.hpp"
#include "core/result.hpp"

namespace halvorn {

inline constexpr std::size_t WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;

// The icon of every window that names none: 32x32 pixels, RGBA, row by row.
struct WindowIcon {
    std::size_t width = WINDOW_ICON_SIZE;
    std::size_t height = WINDOW_ICON_SIZE;
    std::span<const std::uint8_t, WINDOW_ICON_BYTES> rgba;
};

// Source of the shell's global script interface; the shell replaces this
// placeholder with the run's token before it injects the script.
inline constexpr std::string_view SHELL_TOKEN_PLACEHOLDER = "__HALVORN_TOKEN__";

struct AppContext {
    AppConfig config;
    PackageInfo package;
    AssetProvider assets;
    WindowIcon window_icon;
    PermissionAuthority authority;
    // Injected at document start in this order: the shell's global script
    // interface (with SHELL_TOKEN_PLACEHOLDER still in it), the folder-dialog
    // facility's additions, the link-opening facility's additions.
    std::array<std::string_view, 3> scripts;
    // Content-Security-Policy of every page file (with the global script hash).
    std::string csp;
};

// Assembles the context from constant data and the window's capability, which
// grants `facility_permissions` (the shell's facility rows name them); fails
// only if a built-in value does not parse or a permission names nothing.
Result<AppContext> build_app_context(AssetProvider assets, std::span<const std::string_view> facility_permissions);

using ContextBuilder = std::function<Result<AppContext>(AssetProvider)>;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it;
// the error text when the thread cannot be created.
using ThreadStarter =
    std::function<Result<>(std::size_t stack_bytes, std::string_view name, std::function<void()> body)>;

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = std::size_t{8} * 1024 * 1024;

// The body of the context-creation thread.
Result<AppContext> build_context_on_thread(AssetProvider assets, const ContextBuilder& builder);

// How start-up failed, with the text and exit code the process ends with.
struct StartupFailure {
    std::string message;
    int exit_code = 101;
};

// Builds the context on its own thread (8 MiB stack) and waits for it.
std::expected<AppContext, StartupFailure> start_app_context(AssetProvider assets, const ThreadStarter& start_thread,
                                                            const ContextBuilder& builder);

// As `start_app_context` with the real thread and builder; on failure writes the
// one-line message to standard error and ends the process with exit code 101.
AppContext run_context_startup(AssetProvider assets, std::span<const std::string_view> facility_permissions);
AppContext run_context_startup(AssetProvider assets, const ThreadStarter& start_thread, const ContextBuilder& builder);

}  // namespace halvorn

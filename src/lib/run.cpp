#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "lib/command_list.hpp"
#include "platform/gtk/window.hpp"
#include "platform/open_default.hpp"
#include "platform/system.hpp"
#include "shell/bridge.hpp"
#include "shell/task_pool.hpp"

namespace halvorn {
namespace {

namespace gtk = platform::gtk;

constexpr std::string_view APP_SCHEME = "app";
constexpr std::string_view APP_HOST = "localhost";
// Runs in the page with the batch as its argument; the interface may be missing
// while a page is still loading.
constexpr std::string_view RECEIVE_BODY =
    "const shell = window.__halvornShell; if (shell && shell.__receive) shell.__receive(batch);";

[[noreturn]] void fail_startup(std::string_view message) {
    std::fprintf(stderr, "Failed to setup app: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(101);
}

std::string with_token(std::string_view script, std::string_view token) {
    std::string out(script);
    for (std::size_t at = out.find(SHELL_TOKEN_PLACEHOLDER); at != std::string::npos;
         at = out.find(SHELL_TOKEN_PLACEHOLDER, at + token.size()))
        out.replace(at, SHELL_TOKEN_PLACEHOLDER.size(), token);
    return out;
}

std::string content_type(std::string_view media_type) {
    std::string type(media_type);
    if (type.starts_with("text/") || type == "application/javascript" || type == "application/json")
        type += "; charset=utf-8";
    return type;
}

Access access_of(const PermissionAuthority& authority, std::string_view key) {
    const Caller caller{.window = "main", .webview = "main", .local = true, .url = {}};
    switch (authority.check(caller, key)) {
        case Decision::to_dispatcher: return Access::dispatcher;
        case Decision::allowed: return Access::allowed;
        case Decision::refused: return Access::refused;
    }
    return Access::refused;
}

}  // namespace

StartOptions start_options(int argc, char** argv) {
    StartOptions options;
#ifdef LAUNCHER_AUTOMATION
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
#else
    (void)argc;
    (void)argv;
#endif
    return options;
}

void run(const StartOptions& options) {
    // Long and networked commands run here; nobody joins its workers.
    static TaskPool pool;
    // The folder-dialog facility (message box) and the link-opening facility
    // are served by the bridge below; the dispatcher handles the 26 commands.
    auto dispatcher = Dispatcher::create(launcher_commands(), [](Job job) { pool.post(std::move(job)); });
    if (!dispatcher) fail_startup(dispatcher.error());

    // Exits with 101 and its own report when the context cannot be built.
    static AppContext context = run_context_startup(AssetProvider::embedded());

    if (auto ready = gtk::init_toolkit(); !ready) fail_startup(ready.error());
    auto token = gtk::random_token();
    if (!token) fail_startup(token.error());

    const WindowConfig& main_window = context.config.windows[0];
    gtk::WindowSpec spec;
    spec.title = std::string(main_window.title);
    spec.width = static_cast<int>(main_window.inner_width);
    spec.height = static_cast<int>(main_window.inner_height);
    spec.icon_rgba = context.window_icon.rgba;
    spec.icon_size = static_cast<int>(context.window_icon.width);
    spec.scheme = std::string(APP_SCHEME);
    spec.host = std::string(APP_HOST);
    spec.start_path = "/" + std::string(main_window.page);
    spec.user_scripts = {with_token(context.scripts[0], *token), std::string(context.scripts[1]),
                         std::string(context.scripts[2])};
    spec.content_security_policy = context.csp;
    spec.automation = options.automation;

    static std::unique_ptr<gtk::Window> window;
    BridgeHooks hooks;
    hooks.post_to_main = gtk::post_to_main;
    hooks.deliver = [](const std::string& batch) {
        if (window) window->deliver(std::string(RECEIVE_BODY), batch);
    };
    hooks.check = [](std::string_view key) { return access_of(context.authority, key); };
    hooks.minimize = [] {
        if (window) window->minimize();
    };
    hooks.close = [] {
        if (window) window->close();
    };
    hooks.show_message = [](const std::string& text, std::function<void()> closed) {
        if (window) window->show_message(text, std::move(closed));
    };
    hooks.open = [](const std::string& target) { return platform::open_with_default_handler(target); };
    hooks.start_drag = [] {
        if (window) window->begin_drag();
    };
    static Bridge bridge(*token, spec.app_uri_prefix(), std::move(hooks), *dispatcher);

    AppHandle app;
    app.app_data_dir = default_app_data_dir;
    app.emit = bridge.event_sink();
    app.pick_folder = []() -> std::optional<fs::path> {
        // The dialog belongs to the main thread, where every picker command runs.
        if (!window) return std::nullopt;
        return window->pick_folder();
    };
    app.system = default_system_services();
    bridge.set_app(std::move(app));

    gtk::WindowHooks window_hooks;
    window_hooks.serve = [](std::string_view path) -> std::optional<gtk::SchemeFile> {
        auto served = context.assets.serve(path);
        if (!served) return std::nullopt;
        return gtk::SchemeFile{std::move(served->bytes), content_type(served->media_type)};
    };
    window_hooks.on_message = [](std::string_view message, std::string_view view_uri) {
        bridge.receive(message, view_uri);
    };
    auto opened = gtk::Window::open(std::move(spec), std::move(window_hooks));
    if (!opened) fail_startup(opened.error());
    window = std::move(*opened);

    window->run();
    // The window is closed: end now, whatever the workers are doing.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace halvorn

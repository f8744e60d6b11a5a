#include "lib/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "lib/command_list.hpp"
#include "lib/window_setup.hpp"
#include "platform/gtk/window.hpp"
#include "platform/open_default.hpp"
#include "platform/system.hpp"
#include "shell/bridge.hpp"
#include "shell/task_pool.hpp"

namespace halvorn {
namespace {

namespace gtk = platform::gtk;

[[noreturn]] void fail_startup(std::string_view message) {
    std::fprintf(stderr, "Failed to setup app: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::_Exit(101);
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

    gtk::WindowOptions window_options = main_window_options(context, *token, options.automation);

    static std::unique_ptr<gtk::Window> window;
    BridgeHooks hooks;
    hooks.post_to_main = gtk::post_to_main;
    hooks.deliver = [](const std::string& batch, std::function<void()> taken) {
        if (window)
            window->deliver(std::string(RECEIVE_BODY), batch, std::move(taken));
        else
            taken();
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
    static Bridge bridge(*token, window_options.app_uri_prefix(), std::move(hooks), *dispatcher);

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

    auto opened = gtk::Window::open(std::move(window_options), page_hooks(context, bridge));
    if (!opened) fail_startup(opened.error());
    window = std::move(*opened);

    window->run();
    // The window is closed: end now, whatever the workers are doing.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace halvorn

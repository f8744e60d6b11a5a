#include "app/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_list.hpp"
#include "app/window_setup.hpp"
#include "core/diagnostic.hpp"
#include "platform/gtk/end_signals.hpp"
#include "platform/open_default.hpp"
#include "platform/random_token.hpp"
#include "platform/system.hpp"
#include "platform/temp_file.hpp"
#include "shell/bridge_facilities.hpp"

namespace halvorn {
namespace {

namespace gtk = platform::gtk;

// How long a close waits for the workers. A long operation stops between two
// files, so one inside a file (a download that takes minutes) is not waited
// for: the exit removes its temporary.
constexpr std::chrono::milliseconds WORKERS_GRACE{1000};

[[noreturn]] void fail_startup(std::string_view message) {
    write_diagnostic("Failed to setup app: " + std::string(message));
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

Result<std::unique_ptr<Launcher>> Launcher::start(const StartOptions& options) {
    std::unique_ptr<Launcher> launcher(new Launcher());
    Launcher& self = *launcher;
    // The folder-dialog facility (message box) and the link-opening facility
    // are served by the bridge below; the dispatcher handles the commands.
    // `cancel_operation` and the long operations meet at the one process-wide
    // flag.
    const PatchOptions patch{.cancel = cancel_requested};
    Dispatcher& dispatcher = self.dispatcher_.emplace(TRY(Dispatcher::create(
        launcher_commands(patch), [&pool = self.pool_](Job job, JobKind kind) { pool.post(std::move(job), kind); },
        cancel_requested)));

    // The window's capability grants what the shell's facility rows name.
    const std::vector<std::string_view> facility_grants = facility_permissions();
    const AppContext& context = self.context_.emplace(run_context_startup(AssetProvider::embedded(), facility_grants));

    TRY(gtk::init_toolkit(std::string(context.config.identifier)));
    const std::string token = TRY(platform::random_token());

    gtk::WindowOptions window_options = main_window_options(context, token, options.automation);
    self.bridge_ = std::make_unique<Bridge>(token, window_options.app_uri_prefix(), self.bridge_hooks(), dispatcher);

    AppHandle app;
    app.app_data_dir = default_app_data_dir;
    app.emit = self.bridge_->event_sink();
    app.pick_folder = [&self]() -> std::optional<fs::path> {
        // The dialog belongs to the main thread, where every picker command runs.
        if (!self.window_) return std::nullopt;
        return self.window_->pick_folder();
    };
    app.system = default_system_services();
    self.bridge_->set_app(std::move(app));

    self.window_ = TRY(gtk::Window::open(std::move(window_options), page_hooks(context, *self.bridge_)));
    return launcher;
}

BridgeHooks Launcher::bridge_hooks() {
    BridgeHooks hooks;
    hooks.post_to_main = gtk::post_to_main;
    hooks.deliver = [this](const std::string& batch, std::function<void(double)> taken) {
        if (window_)
            window_->deliver(std::string(RECEIVE_BODY), batch, std::move(taken));
        else
            taken(-1);
    };
    hooks.check = [this](std::string_view key) { return access_of(context_->authority, key); };
    hooks.minimize = [this] {
        if (window_) window_->minimize();
    };
    hooks.close = [this] {
        if (window_) window_->close();
    };
    hooks.show_message = [this](const std::string& text, std::function<void()> closed) {
        if (window_) window_->show_message(text, std::move(closed));
    };
    hooks.open = [](const std::string& target) { return platform::open_with_default_handler(target); };
    hooks.start_drag = [this] {
        if (window_) window_->begin_drag();
    };
    hooks.announce = [this](const std::string& text) {
        if (window_) window_->announce(text);
    };
    return hooks;
}

void Launcher::run() {
    if (!window_) return;
    // A signal that would end the process closes the window instead, so that
    // what follows the loop ends the launcher as after the player's close.
    gtk::on_signals({SIGTERM, SIGINT, SIGHUP}, [this](int signal) {
        write_diagnostic(std::string("Closing the launcher on SIG") + sigabbrev_np(signal));
        if (window_) window_->close();
    });
    window_->run();
}

bool Launcher::stop_workers(std::chrono::milliseconds grace) {
    // No queued job starts once a running one has ended; then the flag handed
    // to the dispatcher and the long operations at the start is set.
    pool_.close();
    cancel_requested.store(true, std::memory_order_seq_cst);
    if (pool_.wait_idle(std::chrono::milliseconds(0))) return true;
    // Told, so that the log says what the end waits for.
    write_diagnostic("The launcher is closing: the running tasks get " + std::to_string(grace.count()) + " ms to end");
    return pool_.wait_idle(grace);
}

void run(const StartOptions& options) {
    platform::set_up_process_signals();
    auto launcher = Launcher::start(options);
    if (!launcher) fail_startup(launcher.error());
    (*launcher)->run();
    // The window is closed: the workers get a moment to end, then the process
    // ends, whatever those left are doing, but without leaving their
    // half-written temporaries in the client's folders.
    (void)(*launcher)->stop_workers(WORKERS_GRACE);
    platform::remove_live_temps_at_exit();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace halvorn

#pragma once
// Start-up of the whole launcher.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "context/app_context.hpp"
#include "core/result.hpp"
#include "platform/gtk/window.hpp"
#include "shell/bridge.hpp"
#include "shell/dispatcher.hpp"
#include "shell/task_pool.hpp"

namespace halvorn {

// The one process-wide cancel flag: `cancel_operation` sets it, and each long
// operation clears it once its preliminary checks are done and tests it
// between items. The launcher hands it to the dispatcher and, in the patch
// options, to the long operations, which reach it no other way.
inline std::atomic<bool> cancel_requested{false};

struct StartOptions {
    // Lets WebDriver drive the window; honoured only in an automation build.
    bool automation = false;
};

// Every argument is ignored except "--automation" in an automation build.
StartOptions start_options(int argc, char** argv);

// The running launcher. It owns its parts in the order they depend on each
// other (the task pool, the dispatcher that feeds it, the context, the window,
// and the bridge between the page and the dispatcher) and frees them in reverse.
// Tasks still running hold only weak links to the bridge.
class Launcher {
public:
    // Builds every part and opens the window; the text of the first failure,
    // with everything built so far freed. Exits with 101 and its own report when
    // the context cannot be built.
    static Result<std::unique_ptr<Launcher>> start(const StartOptions& options);
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Serves the page until the window is closed, by the player, the page or
    // a SIGTERM, SIGINT or SIGHUP.
    void run();
    // For the end, once the window is closed: the long operations are told to
    // stop (at their next item) and the workers get `grace` to end. True when
    // none is running any more.
    bool stop_workers(std::chrono::milliseconds grace);

private:
    Launcher() = default;
    BridgeHooks bridge_hooks();

    // Long and networked commands run here.
    TaskPool pool_;
    std::optional<Dispatcher> dispatcher_;
    std::optional<AppContext> context_;
    std::unique_ptr<platform::gtk::Window> window_;
    std::unique_ptr<Bridge> bridge_;
};

// Starts the launcher and serves the page until the window is closed (a
// SIGTERM, SIGINT or SIGHUP closes it too); then gives
// the running tasks a moment to end and ends the process with exit code 0,
// whatever they are still doing. Every start-up failure ends it with 101 after
// a report on stderr.
[[noreturn]] void run(const StartOptions& options = {});

}  // namespace halvorn

// The launcher's real window, page and bridge, with two bodies swapped for the
// event-delivery benchmark: `start_full_scan` makes a worker emit N scan-style
// payloads through the bridge's event sink, and `save_config` with a
// `benchResult` field prints the page's figures and ends the program. A bench
// script injected after the shell's own scripts listens, times the worker's
// payloads and the same payloads made and handed to the same listener in the
// page, and checks their order. A native timer measures the longest stall of
// the main loop while payloads are delivered.
//   bench_events [ROUNDS]      (prints one JSON line)
#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "app/command_list.hpp"
#include "app/window_setup.hpp"
#include "patch/progress.hpp"
#include "platform/gtk/window.hpp"
#include "platform/system.hpp"
#include "shell/bridge.hpp"
#include "shell/task_pool.hpp"

using namespace halvorn;
namespace gtk = platform::gtk;

namespace {

constexpr std::uint64_t PAYLOADS = 100000;

using Clock = std::chrono::steady_clock;
std::atomic<bool> measuring{false};
Clock::time_point last_tick;
double longest_stall_ms = 0;

std::string file_name(std::uint64_t i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/%03llu/file_%05llu.tre", static_cast<unsigned long long>(i / 200),
                  static_cast<unsigned long long>(i));
    return name;
}

std::atomic<int> floods{0};
Json flood(const AppHandle& app) {
    ++floods;
    measuring = true;
    for (std::uint64_t i = 1; i <= PAYLOADS; ++i)
        emit_progress(app, SCAN_PROGRESS,
                      ProgressPayload(false).current(i).total(PAYLOADS).file(file_name(i)).flagged(false).flagged_count(0).issue(""));
    emit_progress(app, SCAN_PROGRESS,
                  ProgressPayload(true).current(PAYLOADS).total(PAYLOADS).file("").flagged_count(0).flagged_files({}));
    return nullptr;
}

// Where the main loop's time goes while delivering: the longest drain of the
// queue, the longest hand-over to the web view within it, the largest batch.
double longest_drain_ms = 0, longest_deliver_ms = 0;
std::size_t largest_batch = 0, batches = 0;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

gboolean tick(gpointer) {
    const auto now = Clock::now();
    if (measuring) {
        const double gap = std::chrono::duration<double, std::milli>(now - last_tick).count();
        if (gap > longest_stall_ms) longest_stall_ms = gap;
    }
    last_tick = now;
    return G_SOURCE_CONTINUE;
}

std::string bench_script(int rounds) {
    return R"JS((() => {
  const N = )JS" + std::to_string(PAYLOADS) + R"JS(, ROUNDS = )JS" + std::to_string(rounds) + R"JS(;
  const pad = (n, w) => String(n).padStart(w, '0');
  const made = (i) => ({ current: i, done: false, file: 'data/' + pad(Math.floor(i / 200), 3) + '/file_' + pad(i, 5) + '.tre',
                         flagged: false, flaggedCount: 0, issue: '', total: N });
  let expected = 1, inOrder = true, finish = null, firstMismatch = null;
  function listener(event) {
    if (event.payload.done) return;
    if (event.payload.current !== expected && inOrder) { inOrder = false; firstMismatch = [expected, event.payload.current]; }
    if (++expected > N && finish) { const f = finish; finish = null; f(performance.now()); }
  }
  const roundDone = () => new Promise((resolve) => { finish = resolve; });
  async function run() {
    const shell = window.__halvornShell;
    await shell.listen('scan-progress', listener);
    const inPage = [], worker = [];
    for (let r = 0; r < ROUNDS; ++r) {
      expected = 1;
      let done = roundDone(), t0 = performance.now();
      for (let i = 1; i <= N; ++i) listener({ event: 'scan-progress', id: 0, payload: made(i) });
      inPage.push((await done) - t0);
      await new Promise((resolve) => setTimeout(resolve, 200));
      expected = 1;
      done = roundDone(); t0 = performance.now();
      const answered = shell.invoke('start_full_scan');
      worker.push((await done) - t0);
      await answered;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    // What reading the same payloads from JSON text costs in the page alone:
    // the floor of any delivery that hands the page text.
    const text = JSON.stringify(Array.from({ length: N }, (_, k) =>
      ({ event: 'scan-progress', handler: 1, id: 1, kind: 'event', payload: made(k + 1) })));
    const parsing = [];
    for (let r = 0; r < ROUNDS; ++r) {
      expected = 1;
      const done = roundDone(), t0 = performance.now();
      for (const item of JSON.parse(text)) listener({ event: item.event, id: item.id, payload: item.payload });
      parsing.push((await done) - t0);
    }
    await shell.invoke('save_config', { cfg: { benchResult: { inPage, worker, parsing, inOrder, firstMismatch, payloads: N } } });
  }
  window.addEventListener('load', () => setTimeout(() => run().catch((e) =>
    window.__halvornShell.invoke('save_config', { cfg: { benchResult: { error: String(e) } } })), 1500));
})();)JS";
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    static TaskPool pool;
    std::vector<Command> bodies = launcher_commands();
    for (Command& named : bodies) {
        if (named.name == "start_full_scan") named.body = [](const AppHandle& app, const Arguments&) { return flood(app); };
        if (named.name == "save_config") {
            CommandBody real = named.body;
            named.body = [real](const AppHandle& app, const Arguments& args) -> Json {
                const Json& cfg = args.any("cfg");
                if (!cfg.is_object() || !cfg.contains("benchResult")) return real(app, args);
                Json result = cfg["benchResult"];
                result["longestStallMs"] = longest_stall_ms;
                result["floods"] = floods.load();
                result["longestDrainMs"] = longest_drain_ms;
                result["longestDeliverMs"] = longest_deliver_ms;
                result["largestBatchBytes"] = largest_batch;
                result["batches"] = batches;
                std::printf("%s\n", result.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
                std::fflush(stdout);
                std::_Exit(0);
            };
        }
    }
    auto dispatcher = Dispatcher::create(std::move(bodies), [](Job job) { pool.post(std::move(job)); });
    if (!dispatcher) return 1;
    static AppContext context = run_context_startup(AssetProvider::embedded());
    if (!gtk::init_toolkit(std::string(context.config.identifier))) return 1;
    auto token = gtk::random_token();
    if (!token) return 1;

    gtk::WindowOptions options = main_window_options(context, *token, false);
    options.user_scripts.push_back(bench_script(rounds));

    static std::unique_ptr<gtk::Window> window;
    BridgeHooks hooks;
    hooks.post_to_main = [](std::function<void()> work) {
        gtk::post_to_main([work = std::move(work)] {
            const auto start = Clock::now();
            work();
            if (measuring) longest_drain_ms = std::max(longest_drain_ms, ms_between(start, Clock::now()));
        });
    };
    hooks.deliver = [](const std::string& batch, std::function<void()> taken) {
        const auto start = Clock::now();
        if (window)
            window->deliver(std::string(RECEIVE_BODY), batch, std::move(taken));
        else
            taken();
        if (!measuring) return;
        longest_deliver_ms = std::max(longest_deliver_ms, ms_between(start, Clock::now()));
        largest_batch = std::max(largest_batch, batch.size());
        ++batches;
    };
    hooks.check = [](std::string_view key) { return access_of(context.authority, key); };
    hooks.minimize = [] {};
    hooks.close = [] {
        if (window) window->close();
    };
    hooks.show_message = [](const std::string&, std::function<void()> closed) { closed(); };
    hooks.open = [](const std::string&) -> Result<> { return {}; };
    hooks.start_drag = [] {};
    static Bridge bridge(*token, options.app_uri_prefix(), std::move(hooks), *dispatcher);

    AppHandle app;
    app.app_data_dir = default_app_data_dir;
    app.emit = bridge.event_sink();
    app.pick_folder = []() -> std::optional<fs::path> { return std::nullopt; };
    app.system = default_system_services();
    bridge.set_app(std::move(app));

    auto opened = gtk::Window::open(std::move(options), page_hooks(context, bridge));
    if (!opened) return 1;
    window = std::move(*opened);
    last_tick = Clock::now();
    g_timeout_add(2, tick, nullptr);
    window->run();
    return 1;  // closed before the figures came
}

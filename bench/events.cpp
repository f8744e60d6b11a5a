// The launcher's real window, page and bridge, with two bodies swapped for the
// event-delivery benchmark: `start_full_scan` makes a worker emit N scan-style
// payloads through the bridge's event sink, and `save_config` with a
// `benchResult` field prints the page's figures and ends the program. A bench
// script injected after the shell's own scripts listens, times the worker's
// payloads and the same payloads made and handed to the same listener in the
// page, and checks their order. A native timer measures the longest stall of
// the main loop while payloads are delivered.
// With `page-scan` or `page-flood` in place of ROUNDS, the page's own Full Scan
// button starts the scan and the page's own handler takes the payloads: 20,000
// flagged files, or 100,000 plain progress payloads, from a worker as fast as
// it can. A script records every frame interval and the round-trip of a
// trivial invocation every 50 ms until the page is idle again, and the native
// side samples the web process's resident memory. Every wait has a deadline:
// a page still busy after two minutes reports what it has with an error, and
// the program ends on its own after four.
// With `page-taps`, Full Scan is clicked ten times 150 ms apart, as a player
// tapping Enter on it: ten scans of 2,000 entries at once, each at a real
// scan's pace (5 ms an entry), every tenth entry flagged. Run beside a screen
// reader (window_rows.sh starts Orca first), it shows what the reader's load
// does to the page: the same figures, and whether the page was loaded again.
//   bench_events [ROUNDS | page-scan | page-flood | page-taps]      (prints one JSON line)
#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_list.hpp"
#include "app/window_setup.hpp"
#include "context/app_context.hpp"
#include "patch/operation.hpp"
#include "patch/progress.hpp"
#include "platform/gtk/window.hpp"
#include "platform/random_token.hpp"
#include "platform/system.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_facilities.hpp"
#include "shell/task_pool.hpp"

using namespace halvorn;
namespace gtk = platform::gtk;

namespace {

constexpr std::uint64_t PAYLOADS = 100000;

using Clock = std::chrono::steady_clock;
std::atomic<bool> measuring{false};
// Constant-initialised: nothing runs before main, whatever the check thinks of
// the constructor (constexpr, not declared noexcept).
constinit Clock::time_point last_tick{};  // NOLINT(bugprone-throwing-static-initialization)
double longest_stall_ms = 0;

std::string file_name(std::uint64_t i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/%03llu/file_%05llu.tre", static_cast<unsigned long long>(i / 200),
                  static_cast<unsigned long long>(i));
    return name;
}

std::atomic<int> floods{0};
// How long each flood's worker took to emit its payloads, in ms: the rate the
// page could receive at best.
std::mutex emit_mutex;
std::vector<double> emit_ms;
Json flood(const AppHandle& app) {
    ++floods;
    measuring = true;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 1; i <= PAYLOADS; ++i)
        emit_progress(app, SCAN_PROGRESS,
                      ProgressPayload(false)
                          .current(i)
                          .total(PAYLOADS)
                          .file(file_name(i))
                          .flagged(false)
                          .flagged_count(0)
                          .issue(""));
    emit_progress(app, SCAN_PROGRESS,
                  ProgressPayload(true).current(PAYLOADS).total(PAYLOADS).file("").flagged_count(0).flagged_files({}));
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::lock_guard lock(emit_mutex);
    emit_ms.push_back(took);
    return nullptr;
}

enum class Mode : std::uint8_t { listener, page_scan, page_flood, page_taps };
Mode mode = Mode::listener;
constexpr std::uint64_t TAPPED_ENTRIES = 2000;
constexpr int TAPS = 10;
// The page loaded again meanwhile (its web process ended): it has lost the
// bench's script, so the run ends with what it had.
std::atomic<int> reloads{0};
constexpr std::uint64_t FLAGGED = 20000;
// The whole page run, and the listener run, must end well within this.
constexpr guint DEADLINE_S = 240;

// The page's real scan handler gets what a scan of a badly damaged client
// sends, or a long scan of a sound one, as fast as the worker can; or, for the
// tapped scans, what a real scan sends at its pace (5 ms an entry), every
// tenth entry flagged.
Json page_scan(const AppHandle& app) {
    measuring = true;
    const bool taps = mode == Mode::page_taps;
    const std::uint64_t n = taps ? TAPPED_ENTRIES : mode == Mode::page_scan ? FLAGGED : PAYLOADS;
    const std::uint64_t flag_every = taps ? 10 : mode == Mode::page_scan ? 1 : 0;
    std::vector<std::string> flagged;
    for (std::uint64_t i = 1; i <= n; ++i) {
        std::string name = file_name(i);
        const bool flag = flag_every > 0 && i % flag_every == 0;
        if (flag) flagged.push_back(name);
        emit_progress(app, SCAN_PROGRESS,
                      ProgressPayload(false)
                          .current(i)
                          .total(n)
                          .file(name)
                          .flagged(flag)
                          .flagged_count(static_cast<std::uint32_t>(flagged.size()))
                          .issue(flag ? "File is missing" : ""));
        if (taps) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    emit_progress(app, SCAN_PROGRESS,
                  ProgressPayload(true)
                      .current(n)
                      .total(n)
                      .file("")
                      .flagged_count(static_cast<std::uint32_t>(flagged.size()))
                      .flagged_files(flagged));
    return nullptr;
}

// Resident memory (MiB) of the web processes (the page's renderer) among this
// program's descendants; a sandbox may put another process between them.
double web_process_mib() {
    std::map<long, long> parent_of;
    std::map<long, std::pair<std::string, double>> seen;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status("/proc/" + pid + "/status");
        std::string line, name;
        long ppid = 0;
        double rss = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(5);
            if (line.rfind("PPid:", 0) == 0) ppid = std::strtol(line.c_str() + 5, nullptr, 10);
            if (line.rfind("VmRSS:", 0) == 0) rss = std::strtod(line.c_str() + 6, nullptr) / 1024;
        }
        const long id = std::strtol(pid.c_str(), nullptr, 10);
        parent_of[id] = ppid;
        seen[id] = {name, rss};
    }
    ::closedir(proc);
    const long self = ::getpid();
    double mib = 0;
    for (const auto& [pid, what] : seen) {
        if (what.first.find("WebKitWebProces") == std::string::npos) continue;
        for (long up = parent_of[pid]; up > 1; up = parent_of.contains(up) ? parent_of[up] : 0)
            if (up == self) {
                mib += what.second;
                break;
            }
    }
    return mib;
}
double web_before_mib = 0, web_peak_mib = 0;

gboolean sample_memory(gpointer) {
    if (measuring) web_peak_mib = std::max(web_peak_mib, web_process_mib());
    return G_SOURCE_CONTINUE;
}

std::string page_script() {
    const int clicks = mode == Mode::page_taps ? TAPS : 1;
    return R"JS((() => {
  const LIMIT_MS = 120000, CLICKS = )JS" +
           std::to_string(clicks) + R"JS(, CLICK_GAP_MS = 150;
  async function run() {
    const shell = window.__halvornShell;
    const $ = (id) => document.getElementById(id);
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // For reference, the web view's own cost of a frame that shows a change
    // with no payload at all: the detail line changed once per frame.
    const paintFrames = [];
    await new Promise((resolve) => {
      let prev = 0;
      const step = (t) => {
        if (prev) paintFrames.push(t - prev);
        prev = t;
        $('detail-line').textContent = 'Scanning: ' + paintFrames.length;
        if (paintFrames.length < 20) requestAnimationFrame(step); else resolve();
      };
      requestAnimationFrame(step);
    });
    $('detail-line').textContent = '';
    await sleep(300);
    const frames = [], roundTrips = [];
    let last = 0, over = false, unanswered = 0;
    const frame = (t) => { if (last) frames.push(t - last); last = t; if (!over) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const ping = setInterval(() => {
      const t0 = performance.now();
      ++unanswered;
      shell.invoke('event|unlisten', { event: 'bench', eventId: 0 }).then(() => {
        --unanswered;
        roundTrips.push(performance.now() - t0);
      });
    }, 50);
    const t0 = performance.now();
    for (let i = 0; i < CLICKS; ++i) {
      if (i > 0) await sleep(CLICK_GAP_MS);
      $('btn-scan').disabled = false;
      $('btn-scan').click();
    }
    // Busy from the click until the last payload is handled and the list is whole.
    let timedOut = false;
    while (!$('btn-cancel').classList.contains('hidden')) {
      if (performance.now() - t0 > LIMIT_MS) { timedOut = true; break; }
      await sleep(20);
    }
    const total = performance.now() - t0;
    over = true;
    clearInterval(ping);
    // The pings still out are counted, with the time they have waited so far.
    for (let waited = 0; unanswered > 0 && waited < 2000; waited += 20) await sleep(20);
    await shell.invoke('save_config', { cfg: { benchResult: {
      frames, paintFrames, roundTrips, unanswered, totalMs: total, rows: Math.round($('scan-details').firstElementChild.offsetHeight / 16),
      status: $('status-line').textContent, error: timedOut ? 'the page was still busy after ' + LIMIT_MS + ' ms' : undefined } } });
  }
  window.addEventListener('load', () => setTimeout(() => run().catch((e) =>
    window.__halvornShell.invoke('save_config', { cfg: { benchResult: { error: String(e) } } })), 1500));
})();)JS";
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
  const N = )JS" +
           std::to_string(PAYLOADS) + R"JS(, ROUNDS = )JS" + std::to_string(rounds) + R"JS(;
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
    const std::string first = argc > 1 ? argv[1] : "3";
    if (first == "page-scan") mode = Mode::page_scan;
    if (first == "page-flood") mode = Mode::page_flood;
    if (first == "page-taps") mode = Mode::page_taps;
    char* end = nullptr;
    const int rounds = mode == Mode::listener ? static_cast<int>(std::strtol(first.c_str(), &end, 10)) : 1;
    if (mode == Mode::listener && (*end != '\0' || rounds < 1)) {
        std::fprintf(stderr, "usage: bench_events [ROUNDS | page-scan | page-flood]\n");
        return 2;
    }
    static TaskPool pool;
    // The long operations' one flag, as in the launcher.
    static std::atomic<bool> cancel_requested{false};
    const PatchOptions patch{.cancel = cancel_requested};
    std::vector<Command> bodies = launcher_commands(patch);
    for (Command& named : bodies) {
        if (named.name == "start_full_scan")
            named.body = [](const AppHandle& app, const Arguments&) {
                if (mode == Mode::listener) return flood(app);
                if (mode == Mode::page_taps) {
                    static std::once_flag first_scan;
                    std::call_once(first_scan, [] { web_before_mib = web_process_mib(); });
                    return page_scan(app);
                }
                web_before_mib = web_process_mib();
                return page_scan(app);
            };
        if (named.name == "save_config") {
            CommandBody real = named.body;
            named.body = [real](const AppHandle& app, const Arguments& args) -> Json {
                const Json& cfg = args.any("cfg");
                if (!cfg.is_object() || !cfg.contains("benchResult")) return real(app, args);
                Json result = cfg["benchResult"];
                result["longestStallMs"] = longest_stall_ms;
                result["reloads"] = reloads.load();
                result["floods"] = floods.load();
                {
                    std::lock_guard lock(emit_mutex);
                    result["workerEmitMs"] = emit_ms;
                }
                result["longestDrainMs"] = longest_drain_ms;
                result["longestDeliverMs"] = longest_deliver_ms;
                result["largestBatchBytes"] = largest_batch;
                result["batches"] = batches;
                if (mode != Mode::listener) {
                    web_peak_mib = std::max(web_peak_mib, web_process_mib());
                    result["webBeforeMib"] = web_before_mib;
                    result["webPeakMib"] = web_peak_mib;
                }
                std::printf("%s\n", result.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
                std::fflush(stdout);
                std::_Exit(0);
            };
        }
    }
    auto dispatcher = Dispatcher::create(
        std::move(bodies), [](Job job, JobKind kind) { pool.post(std::move(job), kind); }, cancel_requested);
    if (!dispatcher) return 1;
    static AppContext context = run_context_startup(AssetProvider::embedded(), facility_permissions());
    if (!gtk::init_toolkit(std::string(context.config.identifier))) return 1;
    auto token = platform::random_token();
    if (!token) return 1;

    gtk::WindowOptions options = main_window_options(context, *token, false);
    options.user_scripts.push_back(mode == Mode::listener ? bench_script(rounds) : page_script());

    static std::unique_ptr<gtk::Window> window;
    BridgeHooks hooks;
    hooks.post_to_main = [](std::function<void()> work) {
        gtk::post_to_main([work = std::move(work)] {
            const auto start = Clock::now();
            work();
            if (measuring) longest_drain_ms = std::max(longest_drain_ms, ms_between(start, Clock::now()));
        });
    };
    hooks.deliver = [](const std::string& batch, std::function<void(double)> taken) {
        const auto start = Clock::now();
        if (window)
            window->deliver(std::string(RECEIVE_BODY), batch, std::move(taken));
        else
            taken(-1);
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
    hooks.show_message = [](const std::string&, const std::function<void()>& closed) { closed(); };
    hooks.open = [](const std::string&) -> Result<> { return {}; };
    hooks.start_drag = [] {};
    static Bridge bridge(*token, options.app_uri_prefix(), std::move(hooks), *dispatcher);

    AppHandle app;
    app.app_data_dir = default_app_data_dir;
    app.emit = bridge.event_sink();
    app.pick_folder = []() -> std::optional<fs::path> { return std::nullopt; };
    app.system = default_system_services();
    bridge.set_app(std::move(app));

    gtk::WindowHooks window_hooks = page_hooks(context, bridge);
    window_hooks.fresh_scripts = [] -> Result<std::vector<std::string>> {
        ++reloads;
        std::printf("{\"error\": \"the page was loaded again (its web process ended)\", \"reloads\": %d}\n",
                    reloads.load());
        std::fflush(stdout);
        std::_Exit(0);
    };
    auto opened = gtk::Window::open(std::move(options), std::move(window_hooks));
    if (!opened) return 1;
    window = std::move(*opened);
    last_tick = Clock::now();
    g_timeout_add(2, tick, nullptr);
    g_timeout_add(100, sample_memory, nullptr);
    g_timeout_add_seconds(
        DEADLINE_S,
        [](gpointer) -> gboolean {
            std::printf("{\"error\": \"no figures from the page within %u s\", \"floods\": %d, \"batches\": %zu}\n",
                        DEADLINE_S, floods.load(), batches);
            std::fflush(stdout);
            std::_Exit(0);
        },
        nullptr);
    window->run();
    return 1;  // closed before the figures came
}

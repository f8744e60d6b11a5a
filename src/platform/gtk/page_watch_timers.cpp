#include "platform/gtk/page_watch_timers.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "core/diagnostic.hpp"
#include "platform/gtk/object_ref.hpp"

namespace halvorn::platform::gtk {

class PageWatchTimers : public std::enable_shared_from_this<PageWatchTimers> {
public:
    PageWatchTimers(WebKitWebView* view, PageWatchOptions options, PageWatchHooks hooks)
        : view(view), options(std::move(options)), hooks(std::move(hooks)), watch(this->options.rule) {}
    PageWatchTimers(const PageWatchTimers&) = delete;
    PageWatchTimers& operator=(const PageWatchTimers&) = delete;
    ~PageWatchTimers() {
        if (heartbeat_timer) g_source_remove(heartbeat_timer);
        if (unresponsive_timer) g_source_remove(unresponsive_timer);
        g_signal_handlers_disconnect_by_data(view, this);
    }

    WebKitWebView* view;
    PageWatchOptions options;
    PageWatchHooks hooks;
    // Keeps the time of the beats and counts the page's losses.
    PageWatch watch;
    guint heartbeat_timer = 0;
    // The next look at a page the web view finds unresponsive.
    guint unresponsive_timer = 0;
};

namespace {

using Timers = PageWatchTimers;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "it was ended";
    }
    return "for an unknown reason";
}

// A page whose web process keeps dying (a faulty graphics driver, say) is not
// started over and over: the watch counts its ends, and past its rule the
// player is told and the window closes.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* timers = static_cast<Timers*>(data);
    const auto loss = timers->watch.lost(std::chrono::steady_clock::now(), termination_text(reason),
                                         reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
    write_diagnostic(loss.report);
    if (loss.give_up) {
        const auto& message = timers->options.given_up_message;
        if (timers->hooks.give_up) timers->hooks.give_up(message ? message(loss.losses) : std::string());
        return;
    }
    if (timers->hooks.reload) timers->hooks.reload();
}

// A page that stops answering (its web process stopped or stuck in a loop)
// is ended and loaded again, as if it had crashed. WebKit notices that only
// once input reaches the view, so the launcher also sends a beat of its own,
// which the watch times.
constexpr const char* HEARTBEAT_SCRIPT = "return 1;";

bool showing(const Timers& timers) { return !timers.hooks.showing || timers.hooks.showing(); }

void end_hung_page(Timers& timers, const char* why) {
    if (!showing(timers)) return;
    const auto line = timers.watch.end_hung(why);
    if (!line) return;
    write_diagnostic(*line);
    webkit_web_view_terminate_web_process(timers.view);
}

constexpr const char* FOUND_UNRESPONSIVE = "the web view found it unresponsive";

// One page load, for a callback that may come after the window or that page
// is gone.
struct WatchedLoad {
    std::weak_ptr<Timers> timers;
    std::uint64_t page_load;
};

void send_beat(Timers& timers);

// Asked again at the time the watch names, as long as the web view finds the
// page unresponsive: each beat the page answers meanwhile moves that time on.
void check_unresponsive_later(Timers& timers);

// The web processes among this program's descendants, as /proc shows them:
// stopped when one of them is (a signal or a debugger holds it), going when
// they are found and none is.
WebProcessSeen web_processes_seen() {
    struct Seen {
        pid_t parent;
        char state;
        bool web;
    };
    std::map<pid_t, Seen> all;
    DIR* proc = ::opendir("/proc");
    if (!proc) return WebProcessSeen::unknown;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        if (!std::getline(file, stat)) continue;
        // "pid (name) state parent ...": the name may hold anything, up to the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        if (!(rest >> state >> parent)) continue;
        const std::string name = stat.substr(open + 1, close - open - 1);
        all[static_cast<pid_t>(pid)] = {static_cast<pid_t>(parent), state, name.starts_with("WebKitWebProc")};
    }
    ::closedir(proc);
    const pid_t self = ::getpid();
    bool found = false;
    for (const auto& [pid, seen] : all) {
        if (!seen.web) continue;
        bool ours = false;
        for (pid_t up = seen.parent; up > 1 && !ours; up = all.contains(up) ? all.at(up).parent : 0) ours = up == self;
        if (!ours) continue;
        if (seen.state == 'T' || seen.state == 't') return WebProcessSeen::stopped;
        found = true;
    }
    return found ? WebProcessSeen::going : WebProcessSeen::unknown;
}

// The watch's own state says which page load the look is for: a loss resets it.
gboolean check_unresponsive(gpointer data) {
    const auto timers = static_cast<const std::weak_ptr<Timers>*>(data)->lock();
    if (!timers) return G_SOURCE_REMOVE;
    timers->unresponsive_timer = 0;
    const auto now = std::chrono::steady_clock::now();
    if (!timers->watch.unresponsive_too_long(now)) {
        check_unresponsive_later(*timers);
        return G_SOURCE_REMOVE;
    }
    // Overdue: hung, unless its web process goes on, which the heartbeat then judges.
    if (timers->watch.unresponsive_too_long(now, web_processes_seen()))
        end_hung_page(*timers, FOUND_UNRESPONSIVE);
    else
        write_diagnostic("The page's web process is not stopped: it is ended only if the heartbeat goes unanswered");
    return G_SOURCE_REMOVE;
}

void check_unresponsive_later(Timers& timers) {
    if (timers.unresponsive_timer) return;
    const auto due = timers.watch.unresponsive_check_at();
    if (!due) return;
    const auto wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now()),
                               std::chrono::milliseconds(1));
    timers.unresponsive_timer =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), check_unresponsive,
                           new std::weak_ptr<Timers>(timers.weak_from_this()),
                           [](gpointer weak) { delete static_cast<std::weak_ptr<Timers>*>(weak); });
}

// The page is ended once it has stayed unresponsive for the rule's time, not
// at the web view's first word: on a loaded machine a web process that is
// only slow (starting up, say) is found unresponsive too, and answers again.
// Meanwhile a beat is kept on its way: a page that answers it runs, however
// slowly (a screen reader's flood of requests holds it up so), and is kept.
void on_responsive_changed(GObject*, GParamSpec*, gpointer data) {
    auto* timers = static_cast<Timers*>(data);
    const bool responsive = webkit_web_view_get_is_web_process_responsive(timers->view);
    const auto now = std::chrono::steady_clock::now();
    const auto since = timers->watch.unresponsive_since();
    const bool beat = timers->watch.web_view_found(responsive, now);
    if (responsive) {
        if (since)
            write_diagnostic("The web view finds the page responsive again after " +
                             std::to_string(std::chrono::ceil<std::chrono::milliseconds>(now - *since).count()) +
                             " ms");
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers->options.rule.unresponsive_for);
    write_diagnostic("The web view finds the page unresponsive: ending it unless it answers within " +
                     std::to_string(wait.count()) + " ms");
    if (beat && showing(*timers)) send_beat(*timers);
    check_unresponsive_later(*timers);
}

void send_beat(Timers& timers) {
    webkit_web_view_call_async_javascript_function(
        timers.view, HEARTBEAT_SCRIPT, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<WatchedLoad> beat(static_cast<WatchedLoad*>(data));
            GError* error = nullptr;
            ObjectRef<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
            if (error) g_error_free(error);
            const auto timers = beat->timers.lock();
            if (timers && timers->watch.answered(beat->page_load, std::chrono::steady_clock::now()) && showing(*timers))
                send_beat(*timers);
        },
        new WatchedLoad{timers.weak_from_this(), timers.watch.page_load()});
}

gboolean send_heartbeat(gpointer data) {
    auto* timers = static_cast<Timers*>(data);
    if (!showing(*timers)) return G_SOURCE_CONTINUE;
    switch (timers->watch.tick(std::chrono::steady_clock::now())) {
        case PageWatch::Tick::nothing: break;
        case PageWatch::Tick::hung: end_hung_page(*timers, "no answer to the heartbeat"); break;
        case PageWatch::Tick::send_beat: send_beat(*timers); break;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::shared_ptr<PageWatchTimers> watch_page(WebKitWebView* view, PageWatchOptions options, PageWatchHooks hooks) {
    auto timers = std::make_shared<Timers>(view, std::move(options), std::move(hooks));
    Timers* user_data = timers.get();
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), user_data);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), user_data);
    if (const auto every = user_data->options.rule.beat_every; every.count() > 0)
        user_data->heartbeat_timer =
            g_timeout_add_seconds(static_cast<guint>(every.count()), send_heartbeat, user_data);
    return timers;
}

}  // namespace halvorn::platform::gtk

#pragma once
// The watch over the window's page: a heartbeat that finds a page whose web
// process stopped answering, and the rule that stops loading a page that keeps
// being lost. It knows nothing of GTK: the window hands it the times and what
// befell the page, and does what it answers.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn::platform::gtk {

using WatchClock = std::chrono::steady_clock;

// How the page is watched. The composition root sets every value.
struct PageWatchRule {
    // A beat goes to the page this often (none when zero); a page that
    // leaves one unanswered for `hung_after` is hung. A tick more than a
    // whole period late finds the launcher itself held up (stopped, or its
    // main loop busy), and what the page answered meanwhile may still wait
    // unread: an overdue beat is judged only at a tick on time.
    std::chrono::seconds beat_every{0};
    WatchClock::duration hung_after{};
    // A page the web view finds unresponsive (some 3 s after input it has not
    // taken) is hung once it has stayed so this long with a beat unanswered
    // all that time, at once when zero: a web process merely slow (on a
    // loaded machine, or serving a screen reader's flood of requests) answers
    // again meanwhile, or at least answers its beats, which then go at once.
    WatchClock::duration unresponsive_for{};
    // Once the web process has ended this many times within `loss_span`,
    // the page is not loaded again.
    std::size_t losses_to_give_up = 0;
    WatchClock::duration loss_span{};
};

// What the system tells of the page's web process when the watch asks.
enum class WebProcessSeen : std::uint8_t {
    unknown,  // not found, or nothing to tell
    stopped,  // stopped by a signal or a debugger: it answers nothing until let go
    going,    // neither: running, or waiting on something
};

struct PageWatchOptions {
    PageWatchRule rule;
    // What the player is told when the page is given up, for the ends counted
    // within the span; the window closes once the message is answered.
    std::function<std::string(std::size_t losses)> given_up_message;
};

class PageWatch {
public:
    explicit PageWatch(PageWatchRule rule) : rule_(rule) {}

    // What a tick of the heartbeat's timer calls for.
    enum class Tick : std::uint8_t {
        nothing,    // a beat is on its way, or the page was given up
        send_beat,  // to the current page load, `page_load()`
        hung,       // the beat sent has gone unanswered too long, the watch running
    };
    Tick tick(WatchClock::time_point now);

    // The page's loads are counted, so that the answer of a page since lost
    // says nothing of the new one.
    std::uint64_t page_load() const { return page_load_; }
    // The beat sent to page load `load` came back at `now`: answered, or
    // failed in the page, which shows that it runs all the same. True when
    // the next beat is to go at once, to the current load: the web view finds
    // the page unresponsive, and a beat is kept on its way meanwhile.
    bool answered(std::uint64_t load, WatchClock::time_point now);

    // The web view found the current page's web process `responsive` or not,
    // at `now`. True when a beat is to go at once (none is on its way).
    bool web_view_found(bool responsive, WatchClock::time_point now);
    // The web view finds the page unresponsive and the beat on its way has
    // gone unanswered, both for the rule's `unresponsive_for`, at `now`, and
    // its web process is `seen` stopped, or not seen at all: it is hung. One
    // that goes on (waiting on its drawing or on a screen reader's requests
    // on a loaded machine) is left to the heartbeat's `hung_after`.
    bool unresponsive_too_long(WatchClock::time_point now, WebProcessSeen seen = WebProcessSeen::unknown) const;
    // When `unresponsive_too_long` is next to be asked: nothing while the web
    // view finds the page responsive.
    std::optional<WatchClock::time_point> unresponsive_check_at() const;
    // Since when the web view has found the page unresponsive, if it does.
    std::optional<WatchClock::time_point> unresponsive_since() const { return unresponsive_since_; }

    // The page was found hung, `why`: the line for the log when its web
    // process is to be ended now; nothing when that is under way already or
    // the page was given up.
    std::optional<std::string> end_hung(std::string_view why);

    struct Loss {
        // Not loaded again: the player is told, and the window closes.
        bool give_up = false;
        std::size_t losses = 0;  // within the span, this one included
        std::string report;      // the line for the log
    };
    // The page's web process ended at `now`: `cause` as the web view words
    // it, `on_request` when it was ended by the view's own call (the one the
    // launcher makes for a hung page).
    Loss lost(WatchClock::time_point now, std::string_view cause, bool on_request);

    bool given_up() const { return given_up_; }

private:
    // Marks a beat sent at `now` when the web view finds the page
    // unresponsive and none is on its way: true when it is to go.
    bool send_while_unresponsive(WatchClock::time_point now);

    PageWatchRule rule_;
    // When the web process ended lately, oldest first.
    std::deque<WatchClock::time_point> losses_;
    bool given_up_ = false;
    // When the beat still unanswered was sent, and when the watch last ticked.
    std::optional<WatchClock::time_point> beat_sent_;
    std::optional<WatchClock::time_point> last_tick_;
    // Since when the web view has found the page unresponsive.
    std::optional<WatchClock::time_point> unresponsive_since_;
    std::uint64_t page_load_ = 0;
    // The launcher is ending the web process for a hang.
    bool ending_ = false;
};

}  // namespace halvorn::platform::gtk

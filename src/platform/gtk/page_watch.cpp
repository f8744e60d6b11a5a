#include "platform/gtk/page_watch.hpp"

#include <algorithm>
#include <utility>

namespace halvorn::platform::gtk {

PageWatch::Tick PageWatch::tick(WatchClock::time_point now) {
    const bool on_time = !last_tick_ || now - *last_tick_ <= 2 * rule_.beat_every;
    last_tick_ = now;
    if (given_up_) return Tick::nothing;
    // After a late tick the loop reads what came meanwhile before the next.
    if (beat_sent_) return on_time && now - *beat_sent_ >= rule_.hung_after ? Tick::hung : Tick::nothing;
    beat_sent_ = now;
    return Tick::send_beat;
}

bool PageWatch::answered(std::uint64_t load, WatchClock::time_point now) {
    if (load != page_load_) return false;
    beat_sent_.reset();
    return send_while_unresponsive(now);
}

bool PageWatch::web_view_found(bool responsive, WatchClock::time_point now) {
    if (responsive) {
        unresponsive_since_.reset();
        return false;
    }
    if (!unresponsive_since_) unresponsive_since_ = now;
    return send_while_unresponsive(now);
}

bool PageWatch::send_while_unresponsive(WatchClock::time_point now) {
    if (!unresponsive_since_ || beat_sent_ || given_up_) return false;
    beat_sent_ = now;
    return true;
}

std::optional<WatchClock::time_point> PageWatch::unresponsive_check_at() const {
    if (!unresponsive_since_) return std::nullopt;
    // A beat answered meanwhile has its successor on its way; a beat sent
    // before the web view's word is timed from that word.
    const auto from = beat_sent_ ? std::max(*unresponsive_since_, *beat_sent_) : *unresponsive_since_;
    return from + rule_.unresponsive_for;
}

bool PageWatch::unresponsive_too_long(WatchClock::time_point now, WebProcessSeen seen) const {
    const auto due = unresponsive_check_at();
    return due && beat_sent_ && now >= *due && seen != WebProcessSeen::going;
}

std::optional<std::string> PageWatch::end_hung(std::string_view why) {
    if (ending_ || given_up_) return std::nullopt;
    ending_ = true;
    return "The page stopped answering (" + std::string(why) + "): ending its web process";
}

PageWatch::Loss PageWatch::lost(WatchClock::time_point now, std::string_view cause, bool on_request) {
    losses_.push_back(now);
    while (now - losses_.front() > rule_.loss_span) losses_.pop_front();
    // Only the launcher's own end of a hung page is worded as such; any
    // other end meanwhile keeps the web view's word for it.
    const std::string why = std::exchange(ending_, false) && on_request ? "it stopped answering" : std::string(cause);
    // Whatever beat the lost page owed is void, and what the web view found
    // of it; the new page is timed afresh.
    beat_sent_.reset();
    unresponsive_since_.reset();
    ++page_load_;
    Loss loss;
    loss.losses = losses_.size();
    if (loss.losses >= rule_.losses_to_give_up) {
        given_up_ = loss.give_up = true;
        loss.report = "The page's web process ended (" + why + "), " + std::to_string(loss.losses) +
                      " times within a minute: not loading the page again";
    } else {
        loss.report = "The page's web process ended (" + why + "): loading the page again";
    }
    return loss;
}

}  // namespace halvorn::platform::gtk

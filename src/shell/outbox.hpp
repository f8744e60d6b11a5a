#pragma once
// The queue through which answers and events travel to the page. Any thread
// may put into it; the main loop takes slices and hands each to the page as
// one batch. Every event keeps its place among the events. An answer waits
// only for the events of its own invocation that are still queued, so an
// operation's final payload always comes before its answer, while a short
// command's answer does not queue behind another operation's flood.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace halvorn {

struct OutItem {
    enum class Kind { answer, rejection, event };
    Kind kind;
    std::uint64_t id = 0;  // answers: the invocation answered; events: the invocation that emitted it, or 0
    std::string event;     // the event name; empty for answers
    std::string json;      // the answer, the rejection text or the payload, as JSON text
    // Which load of the page the invocation came from: a page loaded afresh
    // numbers its invocations from the start again.
    std::uint64_t page = 0;
};

class Outbox {
public:
    // `wake` is called, from the putting thread, whenever an item enters an
    // empty queue; it must only schedule a drain on the main loop.
    explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    void push(OutItem item);
    // The answers free to go, then the oldest events whose texts add up to at
    // most `byte_budget` (at least one), then the answers those events freed;
    // `more` tells whether anything is left behind.
    std::vector<OutItem> take_some(std::size_t byte_budget, bool& more);
    // Stops waking anyone; later items are still kept.
    void detach();
    // The page was loaded afresh as load `page`: answers to the loads before
    // it are dropped, queued or later; events stay queued for the new page.
    void new_page(std::uint64_t page);

private:
    void take_free_answers(std::vector<OutItem>& out);

    std::mutex mutex_;
    std::deque<OutItem> events_;
    std::deque<OutItem> answers_;
    // (page, invocation id) -> how many of its events are still in `events_`.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> queued_events_;
    std::uint64_t page_ = 0;
    std::function<void()> wake_;
};

}  // namespace halvorn

#pragma once
// The one queue through which answers and events travel to the page. Any thread
// may put into it; the main loop takes everything at once and hands it to the
// page as one batch, so the page sees items in the order they were put in: an
// operation's final payload always comes before its answer.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace halvorn {

struct OutItem {
    enum class Kind { answer, rejection, event };
    Kind kind;
    std::uint64_t id = 0;  // the invocation answered; unused for events
    std::string event;     // the event name; empty for answers
    std::string json;      // the answer, the rejection text or the payload, as JSON text
};

class Outbox {
public:
    // `wake` is called, from the putting thread, whenever an item enters an
    // empty queue; it must only schedule a drain on the main loop.
    explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

    void push(OutItem item);
    std::vector<OutItem> take();
    // The oldest items whose texts add up to at most `byte_budget` (always at
    // least one); `more` tells whether any are left behind.
    std::vector<OutItem> take_some(std::size_t byte_budget, bool& more);
    // Stops waking anyone; later items are still kept.
    void detach();

private:
    std::mutex mutex_;
    std::deque<OutItem> items_;
    std::function<void()> wake_;
};

}  // namespace halvorn

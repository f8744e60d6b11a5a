#pragma once
// The queue through which answers and events travel to the page. Any thread
// may put into it; the main loop takes slices and hands each to the page as
// one batch. Every event keeps its place among the events. An answer waits
// only for the events of its own invocation that are still queued, so an
// operation's final payload always comes before its answer, while a short
// command's answer does not queue behind another operation's flood.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorn {

struct OutItem {
    enum class Kind : std::uint8_t { answer, rejection, event };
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

// Main thread: takes the outbox's items in slices and hands each slice to the
// page as one batch, the next only once the page has taken the last; events go
// to the page's listeners of their name. Every closure it posts to the main
// loop, or hands to the page, holds it weakly and does nothing once it is gone.
class BatchPump : public std::enable_shared_from_this<BatchPump> {
public:
    // Thread-safe: runs `work` on the main loop soon, never inside the call.
    using Post = std::function<void(std::function<void()> work)>;
    // Hands one batch (a JSON array as text) to the page; `taken` runs on the
    // main thread once the page has handled it, with the time the page says it
    // spent on it (negative when it did not say).
    using Deliver = std::function<void(const std::string& batch, std::function<void(double page_ms)> taken)>;

    static std::shared_ptr<BatchPump> create(Post post, Deliver deliver);
    ~BatchPump();
    BatchPump(const BatchPump&) = delete;
    BatchPump& operator=(const BatchPump&) = delete;

    const std::shared_ptr<Outbox>& outbox() const { return outbox_; }
    // Which load of the page is shown; answers and events carry the number.
    std::uint64_t page() const { return page_; }

    // Hands the oldest queued items to the page as one batch, unless the page
    // has not yet taken the batch before it.
    void flush();
    // The page was loaded afresh: its listeners and the batch it held are
    // gone, and whatever is still queued goes on to the new page.
    void new_page();

    // The page's handler `handler` listens to `event`; the listener's id.
    std::uint64_t listen(std::string event, std::uint64_t handler);
    void unlisten(std::string_view event, std::uint64_t listener);

private:
    BatchPump(Post post, Deliver deliver);
    void post_flush();
    void resize_slices(std::size_t bytes, std::chrono::steady_clock::duration took);

    Post post_;
    Deliver deliver_;
    std::shared_ptr<Outbox> outbox_;
    bool batch_in_flight_ = false;
    std::uint64_t page_ = 0;
    // Payload bytes of the next slice, after the page's pace with the last ones.
    std::size_t slice_bytes_;
    // Event name -> listener id -> the page's handler id.
    std::map<std::string, std::map<std::uint64_t, std::uint64_t>, std::less<>> listeners_;
    std::uint64_t next_listener_ = 1;
};

}  // namespace halvorn

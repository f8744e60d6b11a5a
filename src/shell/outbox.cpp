#include "shell/outbox.hpp"

#include <algorithm>

#include "shell/concat.hpp"
#include "shell/reply.hpp"

namespace halvorn {

void Outbox::push(OutItem item) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        const bool was_empty = events_.empty() && answers_.empty();
        if (item.kind == OutItem::Kind::event) {
            if (item.id != 0) ++queued_events_[{item.page, item.id}];
            events_.push_back(std::move(item));
        } else if (item.page == page_) {
            answers_.push_back(std::move(item));
        } else {
            // Nobody waits for it any more.
            return;
        }
        if (was_empty) wake = wake_;
    }
    if (wake) wake();
}

void Outbox::take_free_answers(std::vector<OutItem>& out) {
    for (auto it = answers_.begin(); it != answers_.end();) {
        if (queued_events_.contains({it->page, it->id})) {
            ++it;
            continue;
        }
        out.push_back(std::move(*it));
        it = answers_.erase(it);
    }
}

std::vector<OutItem> Outbox::take_some(std::size_t byte_budget, bool& more) {
    std::lock_guard lock(mutex_);
    std::vector<OutItem> out;
    take_free_answers(out);
    std::size_t bytes = 0;
    for (bool first = true; !events_.empty(); first = false) {
        OutItem& next = events_.front();
        if (!first && bytes + next.json.size() > byte_budget) break;
        bytes += next.json.size();
        if (next.id != 0) {
            const auto count = queued_events_.find({next.page, next.id});
            if (count != queued_events_.end() && --count->second == 0) queued_events_.erase(count);
        }
        out.push_back(std::move(next));
        events_.pop_front();
    }
    take_free_answers(out);
    more = !events_.empty() || !answers_.empty();
    return out;
}

void Outbox::detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

void Outbox::new_page(std::uint64_t page) {
    std::lock_guard lock(mutex_);
    page_ = page;
    std::erase_if(answers_, [page](const OutItem& answer) { return answer.page != page; });
}

namespace {
// A slice of payload text is sized so that the page takes it in about
// SLICE_MS, from how fast it took the last ones: long enough to keep the
// overhead per hand-over small, short enough that neither the main loop, nor
// the page's frames, nor an answer waiting for the next slice wait long. One
// item larger than the largest slice still goes alone.
constexpr double SLICE_MS = 5;
constexpr std::size_t SLICE_MIN_BYTES = std::size_t{8} * 1024;
constexpr std::size_t SLICE_START_BYTES = std::size_t{32} * 1024;
constexpr std::size_t SLICE_MAX_BYTES = std::size_t{256} * 1024;
}  // namespace

BatchPump::BatchPump(Post post, Deliver deliver)
    : post_(std::move(post)), deliver_(std::move(deliver)), slice_bytes_(SLICE_START_BYTES) {}

std::shared_ptr<BatchPump> BatchPump::create(Post post, Deliver deliver) {
    std::shared_ptr<BatchPump> pump(new BatchPump(std::move(post), std::move(deliver)));
    // The wake runs on the putting thread: it copies the weak link into the
    // posted work and never takes the pump there.
    pump->outbox_ = std::make_shared<Outbox>([post = pump->post_, weak = pump->weak_from_this()] {
        if (post)
            post([weak] {
                if (auto alive = weak.lock()) alive->flush();
            });
    });
    return pump;
}

BatchPump::~BatchPump() { outbox_->detach(); }

void BatchPump::post_flush() {
    if (post_)
        post_([weak = weak_from_this()] {
            if (auto alive = weak.lock()) alive->flush();
        });
}

std::uint64_t BatchPump::listen(std::string event, std::uint64_t handler) {
    const std::uint64_t id = next_listener_++;
    listeners_[std::move(event)][id] = handler;
    return id;
}

void BatchPump::unlisten(std::string_view event, std::uint64_t listener) {
    if (auto found = listeners_.find(event); found != listeners_.end()) {
        found->second.erase(listener);
        if (found->second.empty()) listeners_.erase(found);
    }
}

void BatchPump::resize_slices(std::size_t bytes, std::chrono::steady_clock::duration took) {
    // Small batches say more about the fixed cost of a hand-over than about
    // the page's pace; they only let the slice grow.
    const double ms = std::max(std::chrono::duration<double, std::milli>(took).count(), 0.1);
    const double fits = static_cast<double>(bytes) / ms * SLICE_MS;
    if (bytes < SLICE_MIN_BYTES && fits < static_cast<double>(slice_bytes_)) return;
    // Halfway towards what the last batch says, so one slow frame does not swing it.
    const double next = (static_cast<double>(slice_bytes_) + fits) / 2;
    slice_bytes_ = std::clamp(static_cast<std::size_t>(next), SLICE_MIN_BYTES, SLICE_MAX_BYTES);
}

void BatchPump::flush() {
    // A worker can queue payloads far faster than the page takes them: hand
    // them over in slices, each a short turn of the main loop, and the next one
    // only once the page has taken the last, so they wait here in order rather
    // than pile up inside the web view.
    if (batch_in_flight_) return;
    bool more = false;
    auto items = outbox_->take_some(slice_bytes_, more);
    if (items.empty()) return;
    std::size_t payload_bytes = 0;
    for (const auto& item : items) payload_bytes += item.json.size();
    std::string batch = "[";
    auto add = [&](std::string_view entry) {
        if (batch.size() > 1) batch += ',';
        batch += entry;
    };
    for (auto& item : items) {
        switch (item.kind) {
            case OutItem::Kind::answer:
                add(concat(R"({"id":)", item.id, R"(,"kind":"answer","value":)", item.json, "}"));
                break;
            case OutItem::Kind::rejection:
                add(concat(R"({"error":)", item.json, R"(,"id":)", item.id, R"(,"kind":"rejection"})"));
                break;
            case OutItem::Kind::event: {
                const auto found = listeners_.find(item.event);
                if (found == listeners_.end()) break;
                const std::string name = encode_answer(Json(item.event));
                for (const auto& [listener, handler] : found->second)
                    add(concat(R"({"event":)", name, R"(,"handler":)", handler, R"(,"id":)", listener,
                               R"(,"kind":"event","payload":)", item.json, "}"));
                break;
            }
        }
    }
    if (batch.size() == 1 || !deliver_) {
        // Nothing in this slice was for the page.
        if (more) post_flush();
        return;
    }
    batch_in_flight_ = true;
    batch += ']';
    const auto handed = std::chrono::steady_clock::now();
    deliver_(batch, [weak = weak_from_this(), payload_bytes, handed, page = page_](double page_ms) {
        auto alive = weak.lock();
        // A page replaced meanwhile says nothing about the new one.
        if (!alive || page != alive->page_) return;
        alive->batch_in_flight_ = false;
        const auto took = page_ms >= 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double, std::milli>(page_ms))
                                       : std::chrono::steady_clock::now() - handed;
        alive->resize_slices(payload_bytes, took);
        // Never inside the delivery: a hook may report the batch taken at once.
        alive->post_flush();
    });
}

void BatchPump::new_page() {
    ++page_;
    outbox_->new_page(page_);
    // The old page's listeners and the batch it was handed are gone with it;
    // its batch may never be reported taken.
    listeners_.clear();
    batch_in_flight_ = false;
    slice_bytes_ = SLICE_START_BYTES;
    // Whatever is still queued goes on (to the new page's listeners or
    // nowhere) without waiting for a wake-up that a non-empty queue never gives.
    post_flush();
}

}  // namespace halvorn

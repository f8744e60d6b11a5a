#include "shell/outbox.hpp"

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

}  // namespace halvorn

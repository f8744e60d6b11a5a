#include "shell/outbox.hpp"

namespace halvorn {

void Outbox::push(OutItem item) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        const bool was_empty = items_.empty();
        items_.push_back(std::move(item));
        if (was_empty) wake = wake_;
    }
    if (wake) wake();
}

std::vector<OutItem> Outbox::take() {
    std::lock_guard lock(mutex_);
    std::vector<OutItem> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
}

std::vector<OutItem> Outbox::take_some(std::size_t byte_budget, bool& more) {
    std::lock_guard lock(mutex_);
    std::size_t count = 0, bytes = 0;
    while (count < items_.size() && (count == 0 || bytes + items_[count].json.size() <= byte_budget))
        bytes += items_[count++].json.size();
    std::vector<OutItem> out(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.begin() + count));
    items_.erase(items_.begin(), items_.begin() + count);
    more = !items_.empty();
    return out;
}

void Outbox::detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

}  // namespace halvorn

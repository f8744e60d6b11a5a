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

void Outbox::detach() {
    std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

}  // namespace halvorn

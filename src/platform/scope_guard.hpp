#pragma once
// Runs a clean-up when the scope ends unless dismissed: for the rare clean-up
// that is not a descriptor (those are `Fd`s), such as removing a file made
// half-way through a function that failed.
#include <utility>

namespace halvorn::platform {

template <class CleanUp>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ~ScopeGuard() {
        if (armed_) clean_up_();
    }
    // The work succeeded: nothing to clean up.
    void dismiss() { armed_ = false; }

private:
    CleanUp clean_up_;
    bool armed_ = true;
};

}  // namespace halvorn::platform

/*
 * Runs a callable on a pthread with a chosen stack size and name, and blocks until it ends. The
 * callable and the name reach the new thread in a ThreadStart on the caller's stack, which stays
 * valid because the caller joins before returning.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <string>

#include "platform/os_error.hpp"

namespace halvorn::platform {

namespace {

struct ThreadStart {
    std::function<void()> body;
    std::string name;
};

void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    // Linux keeps 15 characters of a thread name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    start->body();
    return nullptr;
}

}  // namespace

Result<> run_on_thread_with_stack(std::size_t stack_bytes, std::string_view name, std::function<void()> body) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return fail(os_error_text(e));
    if (int e = pthread_attr_setstacksize(&attr, stack_bytes); e != 0) {
        pthread_attr_destroy(&attr);
        return fail(os_error_text(e));
    }
    ThreadStart start{std::move(body), std::string(name)};
    pthread_t thread;
    const int e = pthread_create(&thread, &attr, thread_main, &start);
    // The attributes are needed only for the creation, so they are destroyed whether or not it
    // succeeded.
    pthread_attr_destroy(&attr);
    if (e != 0) return fail(os_error_text(e));
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace halvorn::platform

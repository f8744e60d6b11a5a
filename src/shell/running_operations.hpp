#pragma once
// The long operations running now, as the page would want to know them if it
// were loaded afresh mid-way: which command with which arguments, on which
// event, its latest progress payload and how many of its items have failed
// so far. A page
// loaded afresh is handed that list and follows each operation to its end;
// an operation that ends before the new page listens to its event keeps its
// final payload until the page does.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

class RunningOperations {
public:
    // Any thread. An operation `command` reporting on `event` has started;
    // its key for the calls below.
    std::uint64_t begin(std::string_view command, std::string_view event, Json args);
    // Any thread: a payload the operation sent. Its final payload (`done`
    // true) ends it.
    void report(std::uint64_t key, const Json& payload);
    // Any thread: the operation's invocation has been answered or rejected.
    // One that never sent its final payload (its arguments were refused) ends
    // now; a page it was handed to is sent `unreported()` as its end.
    void settled(std::uint64_t key, const std::function<Json()>& unreported);

    // Main thread, as a page is loaded afresh: the operations still running,
    // each `{command, args, event, payload, failed}` (`payload` null before the
    // first), now handed over to that page.
    Json hand_over();
    // Main thread: the page listens to `event` now. The final payloads of the
    // operations handed over on it that ended before, which the page has not
    // seen; the others reach it as events from now on.
    std::vector<Json> listened(std::string_view event);

private:
    struct Entry {
        std::string command;
        std::string event;
        Json args;
        Json latest;  // null before the first payload
        std::uint64_t failed = 0;
        bool handed_over = false;
        bool ended = false;
    };

    std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_key_ = 1;
};

}  // namespace halvorn

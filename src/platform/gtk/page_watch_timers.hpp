#pragma once
// The page watch at work on a web view: its heartbeat timer, the wait given a
// page the web view finds unresponsive, and what follows the end of the
// page's web process. The rule itself is the watch's (page_watch.hpp).
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/page_watch.hpp"

namespace halvorn::platform::gtk {

struct PageWatchHooks {
    // Whether the window still shows the view: a closing one is watched no more.
    std::function<bool()> showing;
    // The web process has ended and the page is to be loaded afresh.
    std::function<void()> reload;
    // The page is given up: `message` is for the player, and the window
    // closes once it is answered.
    std::function<void(const std::string& message)> give_up;
};

class PageWatchTimers;

// Watches the page `view` shows (the view must outlive what this answers).
// The timers stop and the handlers go when the answer is freed; a callback
// that comes later does nothing.
std::shared_ptr<PageWatchTimers> watch_page(WebKitWebView* view, PageWatchOptions options, PageWatchHooks hooks);

}  // namespace halvorn::platform::gtk

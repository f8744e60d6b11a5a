#pragma once
// What a WebDriver session needs of the window: the program's name and
// version, and the one view it drives.
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace halvorn::platform::gtk {

struct AutomationName {
    std::string program_name;
    std::array<std::uint64_t, 3> version{};
};

// Lets sessions drive `context`: each is told `name`, and `view` answers its
// request for a web view (null once the window is gone). The handler's id on
// the context, for disconnecting it.
gulong allow_automation(WebKitWebContext* context, AutomationName name, std::function<WebKitWebView*()> view);

}  // namespace halvorn::platform::gtk

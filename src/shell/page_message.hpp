#pragma once
// Reading one message from the page: where it came from, the run's secret, and
// what it asks (an invocation, the start of a window drag, or a text to tell).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/arguments.hpp"

namespace halvorn {

struct PageCall {
    std::uint64_t id = 0;
    std::string cmd;
    Payload args = Json::object();
};

struct PageMessage {
    enum class Kind : std::uint8_t {
        dropped,    // failed a check, or asks nothing: no answer
        drag,       // the title bar was pressed: move the window
        announce,   // a text for a screen reader, outside the capability's commands
        call,       // an invocation to serve
        malformed,  // an invocation whose id can be read but not the rest: reject it
    };
    Kind kind = Kind::dropped;
    // call: the invocation; malformed: its id and command ("?" when unreadable).
    PageCall call;
    // malformed: the rejection text; announce: the text to tell.
    std::string text;
};

// The message as the page's script sent it, with the URI the web view showed
// when it arrived; only a page under `app_uri_prefix` that knows `token` is heard.
PageMessage read_page_message(std::string_view message, std::string_view view_uri, std::string_view app_uri_prefix,
                              std::string_view token);

// A JSON number that is a whole number from 0 up, as the page writes ids and handlers.
std::optional<std::uint64_t> whole_number(const Json& value);

}  // namespace halvorn

// The status service's document is outside input. The answer must always
// name both galaxies with the three keys the page reads, and a galaxy is
// online only when the document says `true` for it (the probes here reach
// nothing).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "patch/status.hpp"

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    AppHandle app;
    // Not a numeric address: the probes answer false without connecting.
    app.endpoint.host = "status.invalid";

    std::atomic<bool> cancel{false};
    const Json answer = server_status_answer(app, PatchOptions{.cancel = cancel}, body);
    if (!answer.is_object() || answer.size() != 2) std::abort();
    // A NUL byte anywhere (after the value too) makes the body no document.
    const Json document = body.find('\0') == std::string::npos ? Json::parse(body, nullptr, false) : Json();
    for (const char* galaxy : {"Vessar", "TC-Orrin"}) {
        if (!answer.contains(galaxy)) std::abort();
        const Json& entry = answer[galaxy];
        if (!entry.is_object() || entry.size() != 3 || !entry.contains("players") || !entry.contains("uptime"))
            std::abort();
        const Json& online = entry["online"];
        if (!online.is_boolean()) std::abort();
        const bool said = document.is_object() && document.contains(galaxy) && document[galaxy].is_object() &&
                          document[galaxy].contains("online") && document[galaxy]["online"] == Json(true);
        if (online.get<bool>() != said) std::abort();
        if (!online.get<bool>() && !entry["uptime"].is_null()) std::abort();
    }
    (void)answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}

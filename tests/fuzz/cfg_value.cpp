// The client's configuration files are outside input. Setting a key must
// leave every other line as it was and every line of that key as exactly
// "key=value".
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/cfg_editor.hpp"

using namespace halvorn;

namespace {

// The keys the launch writes.
constexpr std::array<std::string_view, 6> KEYS = {"loginServerAddress0", "loginServerPort0",
                                                  "station_username",    "loginClientID",
                                                  "maximumFps",          "freeChaseCameraMaximumZoom"};

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view key = KEYS[data[0] % KEYS.size()];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // A value (no control characters, as the launch guarantees), a NUL, then the file.
    std::string value;
    const std::size_t nul = rest.find('\0');
    if (nul != std::string_view::npos) {
        for (const char c : rest.substr(0, nul))
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) value += c;
        rest.remove_prefix(nul + 1);
    } else {
        value = "60";
    }

    bool matched = false;
    const std::vector<std::string> edited = collect_cfg_lines(rest, key, value, matched);
    const std::string out = set_cfg_value(rest, key, value);
    const std::string fresh = std::string(key) + "=" + value;

    const std::vector<std::string_view> out_lines = split_lines(out);
    if (matched) {
        // No line is added; each key line reads back as the new value.
        if (out_lines.size() != std::max<std::size_t>(edited.size(), 1)) std::abort();
        for (std::size_t i = 0; i < edited.size(); ++i) {
            if (out_lines[i] != edited[i]) std::abort();
            bool again = false;
            (void)replace_cfg_line(edited[i], key, value, again);
            if (again && edited[i] != fresh) std::abort();
        }
    } else if (out.find("[ClientGame]") != std::string::npos) {
        if (out.find("[ClientGame]\n" + fresh) == std::string::npos) std::abort();
    }
    return 0;
}

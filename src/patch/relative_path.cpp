#include "patch/relative_path.hpp"

#include "settings/names.hpp"

namespace halvorn {

std::optional<std::string> checked_relative_path(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return std::nullopt;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (relative.size() >= 2 && letter(relative[0]) && relative[1] == ':') return std::nullopt;
    std::string joined(relative);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = relative.find_first_of("/\\", start);
        const std::string_view part = relative.substr(start, end == std::string_view::npos ? end : end - start);
        if (!is_plain_name(part)) return std::nullopt;
        if (end == std::string_view::npos) break;
        joined[end] = '/';
        start = end + 1;
    }
    return joined;
}

}  // namespace halvorn

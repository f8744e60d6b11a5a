#include "settings/names.hpp"

namespace halvorn {

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are written as 0xC2 0x80 to 0xC2 0x9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

bool is_plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    return !has_control_character(name);
}

std::optional<std::pair<std::string, std::string>> split_profile_name(std::string_view name) {
    auto slash = name.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto account = name.substr(0, slash);
    auto server = name.substr(slash + 1);
    // A second "/" lands in `server`, which the plain-name rule refuses.
    if (!is_plain_name(account) || !is_plain_name(server)) return std::nullopt;
    return std::pair{std::string(account), std::string(server)};
}

}  // namespace halvorn

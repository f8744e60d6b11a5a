/*
 * Rewrites key lines in configuration text. set_cfg_value splits the text with collect_cfg_lines,
 * which passes each line through replace_cfg_line. All lines share one matched flag: any match
 * sets it and nothing clears it. When no line matched, the fresh key line goes right after the
 * first [ClientGame].
 */
#include "settings/cfg_editor.hpp"

namespace halvorn {
namespace {

constexpr std::string_view CLIENT_SECTION = "[ClientGame]";

// Byte length of the Unicode white-space character at the front of `s`, or 0.
std::size_t white_space_length(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() < 3) return 0;
    if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) && b(2) >= 0x80)
        return 3;                                                // U+2000..U+200A, U+2028, U+2029, U+202F
    if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_leading_white_space(std::string_view line) {
    while (std::size_t n = white_space_length(line)) line.remove_prefix(n);
    return line;
}

}  // namespace

std::string replace_cfg_line(std::string_view line, std::string_view key, std::string_view value, bool& matched) {
    std::string_view rest = trim_leading_white_space(line);
    // For key "maximumFps", the line "  maximumFps =30" becomes "maximumFps=30", losing its
    // indentation and old value. The key "fps" does not match "fpsLimit=1", since "Limit" starts
    // with neither "=" nor " =".
    if (rest.starts_with(key)) {
        std::string_view after = rest.substr(key.size());
        if (after.starts_with("=") || after.starts_with(" =")) {
            matched = true;
            return std::string(key) + "=" + std::string(value);
        }
    }
    return std::string(line);
}

std::vector<std::string> collect_cfg_lines(std::string_view text, std::string_view key, std::string_view value,
                                           bool& matched) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a "\r" directly before a "\n" is dropped, so a last line with no "\n" after it
        // keeps its "\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(replace_cfg_line(line, key, value, matched));
        // A final "\n" leaves an empty rest that ends the loop, so no empty last line is
        // collected.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string set_cfg_value(std::string_view text, std::string_view key, std::string_view value) {
    bool matched = false;
    auto lines = collect_cfg_lines(text, key, value, matched);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    if (matched) return joined;
    auto header = joined.find(CLIENT_SECTION);
    if (header == std::string::npos) return joined;
    // For "[ClientGame]\nx=1" with key fps and value 30, this gives "[ClientGame]\nfps=30\nx=1".
    joined.insert(header + CLIENT_SECTION.size(), "\n" + std::string(key) + "=" + std::string(value));
    return joined;
}

}  // namespace halvorn

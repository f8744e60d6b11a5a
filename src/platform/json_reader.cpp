/*
 * Turns a JSON parser's exception into plain text, and finds the first NUL byte in a text as a
 * one-based byte, line and column.
 */
#include "platform/json_reader.hpp"

#include <algorithm>

namespace halvorn::platform {

std::string json_error_text(const std::exception& error) {
    std::string text = error.what();
    // Only a leading bracketed tag followed by "] " is cut off; a message with no "] " is kept
    // whole.
    if (text.starts_with('[')) {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

std::optional<TextPosition> find_nul_byte(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, nul);
    const std::size_t line_start = before.rfind('\n');
    return TextPosition{
        .byte = nul + 1,
        .line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1,
        .column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1,
    };
}

}  // namespace halvorn::platform

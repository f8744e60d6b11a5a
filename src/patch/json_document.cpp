#include "patch/json_document.hpp"

#include <algorithm>
#include <string>

namespace halvorn {

std::string json_error_text(const std::exception& error) {
    std::string text = error.what();
    if (text.starts_with('[')) {
        const std::size_t end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

Result<Json> parse_json_document(std::string_view text) {
    Json value;
    try {
        value = Json::parse(text);
    } catch (const Json::exception& error) {
        // Not only syntax errors: a number too large for a double is refused as out of range.
        return fail(json_error_text(error));
    }
    // The library takes a NUL byte between two tokens for the end of the
    // text, so a value followed by the NUL bytes of a zero-padded file would
    // read as whole. A NUL anywhere else has already failed above.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const std::size_t line_start = before.rfind('\n');
        const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
        const std::size_t column = nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
        return fail("parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                    ": syntax error while parsing value - unexpected NUL byte; expected end of input");
    }
    return value;
}

}  // namespace halvorn

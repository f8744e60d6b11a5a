/*
 * Helpers behind the strict JSON reader: cleaning the library's error text, locating a NUL byte,
 * rewriting numbers too large for a double, and parsing a whole document. parse_json_document
 * feeds the library's own tree builder through read_json_text, which adds the depth limit and the
 * NUL check. It then turns the reader's fault into one message: the nesting text first, then the
 * library's message, then a NUL position written in the library's style.
 */
#include "core/json_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace halvorn {
namespace {

// The characters a number token may hold. The scan takes the whole run, even a malformed one like
// "--1", and only then checks it against the grammar.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i > start;
    };
    // Example: for "-01", the '-' and then the '0' are consumed. The walk ends at i=2 short of the
    // end, so the token is rejected and stays as written.
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == token.size();
}

}  // namespace

std::string nesting_error_text() { return "nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"; }

std::string json_error_text(const std::exception& error) {
    std::string text = error.what();
    // The tag runs up to the first "] ". A text that does not start with '[', or has no "] ", is
    // returned whole.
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

std::string with_huge_numbers_tamed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Strings are copied verbatim so that digits inside them are never rewritten. A backslash
        // skips the next character, so an escaped quote does not end the string. std::min keeps an
        // unterminated string, or a trailing backslash, inside the text.
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) ++end;
            const std::string token(text.substr(i, end - i));
            // Only a well-formed number whose strtod is infinite is replaced. "1e400" and "-1e400"
            // both become "0e0", while an underflowing "1e-400" stays.
            const bool huge = is_json_number(token) && std::isinf(std::strtod(token.c_str(), nullptr));
            out += huge ? std::string("0e0") : token;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

Result<Json> parse_json_document(std::string_view text) {
    Json value;
    // The library's own tree builder; the reader stops it before containers
    // nest too deep.
    nlohmann::detail::json_sax_dom_parser<Json> builder(value);
    // When the depth limit stops the read, the fault carries an empty message, so too_deep has to
    // be tested first.
    if (auto read = read_json_text(text, builder); !read) {
        if (read.error().too_deep) return fail(nesting_error_text());
        // Not only syntax errors: a number too large for a double is refused as out of range.
        const auto& nul_at = read.error().nul;
        if (!nul_at) return fail(read.error().message);
        const TextPosition nul = *nul_at;
        // Reached only when the value itself read whole but a NUL byte follows it.
        return fail("parse error at line " + std::to_string(nul.line) + ", column " + std::to_string(nul.column) +
                    ": syntax error while parsing value - unexpected NUL byte; expected end of input");
    }
    return value;
}

}  // namespace halvorn

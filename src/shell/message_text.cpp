#include "shell/message_text.hpp"

#include <optional>

namespace halvorn {
namespace {

// This is six bytes, as long as the escape it replaces, so the output never outgrows the reserved
// size.
constexpr std::string_view REPLACEMENT = "\\ufffd";

// The code unit of a "\uXXXX" escape at `at`, if one stands there.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string with_lone_surrogates_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        // A backslash as the last byte has nothing to escape and is copied alone.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const auto unit = escaped_unit(text, i);
        if (!unit || (!is_high(*unit) && !is_low(*unit))) {
            // Any other escape, "\\" and "\"" included, is kept whole.
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (is_high(*unit)) {
            if (const auto next = escaped_unit(text, i + 6); next && is_low(*next)) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        // A lone low unit, or a high one without its partner, is replaced. Only its six bytes are
        // consumed, so a following escape is examined on its own.
        out += REPLACEMENT;
        i += 6;
    }
    return out;
}

}  // namespace halvorn

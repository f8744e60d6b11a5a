#include "patch/json_document.hpp"

#include <string>

#include "platform/json_reader.hpp"

namespace halvorn {

Result<Json> parse_json_document(std::string_view text) {
    Json value;
    // The library's own tree builder; the reader stops it before containers
    // nest too deep.
    nlohmann::detail::json_sax_dom_parser<Json> builder(value);
    if (auto read = platform::read_json_text(text, builder); !read) {
        if (read.error().too_deep) return fail(platform::nesting_error_text());
        // Not only syntax errors: a number too large for a double is refused as out of range.
        const auto& nul_at = read.error().nul;
        if (!nul_at) return fail(read.error().message);
        const platform::TextPosition nul = *nul_at;
        return fail("parse error at line " + std::to_string(nul.line) + ", column " + std::to_string(nul.column) +
                    ": syntax error while parsing value - unexpected NUL byte; expected end of input");
    }
    return value;
}

}  // namespace halvorn

#pragma once
// The small JSON documents of the patch server and the status service, read
// whole: one value with nothing but JSON white space around it.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// Containers nested deeper than this make a server's document a parse error:
// no value the launcher keeps, writes or frees may recurse without bound.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// The reader's description of a document nested deeper than MAX_JSON_DEPTH.
std::string nesting_error_text();

// The value, or the reader's description of the first error with its line and
// column (without the library's exception tag). Nesting deeper than
// MAX_JSON_DEPTH is such an error.
Result<Json> parse_json_document(std::string_view text);

}  // namespace halvorn

#pragma once
// The small JSON documents of the patch server and the status service, read
// whole: one value with nothing but JSON white space around it.
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// The value, or the reader's description of the first error with its line and
// column (without the library's exception tag). Containers nested deeper than
// the reader's limit (platform::MAX_JSON_DEPTH) are such an error: no value
// the launcher keeps, writes or frees may recurse without bound.
Result<Json> parse_json_document(std::string_view text);

}  // namespace halvorn

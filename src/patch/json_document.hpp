#pragma once
// The small JSON documents of the patch server and the status service, read
// whole: one value with nothing but JSON white space around it.
#include <exception>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// The value, or the reader's description of the first error with its line and
// column (without the library's exception tag).
Result<Json> parse_json_document(std::string_view text);

// A reader exception's message without the library's "[json.exception...] " tag.
std::string json_error_text(const std::exception& error);

}  // namespace halvorn

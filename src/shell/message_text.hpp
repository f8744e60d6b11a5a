#pragma once
// The page's message text before it is read as JSON.
#include <string>
#include <string_view>

namespace halvorn {

// The page's JSON writer escapes a lone UTF-16 surrogate in a text as
// "\udXXX", which no UTF-8 text can hold, and the JSON reader refuses the
// whole message for it. Each such escape (one not part of a valid pair)
// becomes "\ufffd", as names from the system are converted; everything else,
// valid pairs included, is kept as it is.
std::string with_lone_surrogates_replaced(std::string_view json_text);

}  // namespace halvorn

#pragma once
// The relative-path rule for texts from the server or the page, checked on the
// text itself: no path object per part, for loops over thousands of entries.
#include <string>
#include <string_view>

namespace halvorn {

// Appends `relative` to `out` with its parts joined by "/" and returns true;
// or leaves `out` as it was and returns false when the text could reach
// outside a folder or name something other than a plain file path: a root, a
// drive, an empty, "." or ".." part, or a part holding NUL, a control
// character or ":". join_relative_path applies this same rule.
bool append_checked_relative_path(std::string& out, std::string_view relative);

}  // namespace halvorn

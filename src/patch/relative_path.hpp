#pragma once
// The relative-path rule for texts from the server or the page, checked on the
// text itself: no path object per part, for loops over thousands of entries.
#include <cstddef>
#include <string>
#include <string_view>

namespace halvorn {

// The longest path the file system takes, in bytes.
inline constexpr std::size_t PATH_LIMIT = 4096;

// Appends `relative` to `out` with its parts joined by "/" and returns true;
// or leaves `out` as it was and returns false when the text could reach
// outside a folder or name something other than a plain file path: a root, a
// drive, an empty, "." or ".." part, a part holding NUL, a control character
// or ":", a part named like the launcher's temporary files (which its clean-up
// would remove), or a text longer than PATH_LIMIT. join_relative_path applies
// this same rule.
bool append_checked_relative_path(std::string& out, std::string_view relative);

// A path as the page shows it: one longer than PATH_LIMIT, which names no file
// anyway, is cut to its first 300 bytes (never inside a character) and "...".
std::string shown_path(std::string_view path);

}  // namespace halvorn

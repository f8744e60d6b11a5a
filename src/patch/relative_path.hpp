#pragma once
// The relative-path rule for texts from the server or the page, checked on the
// text itself: no path object per part, for loops over thousands of entries.
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

// `relative` with its parts joined by "/", or nothing where
// join_relative_path refuses it (a root, a drive, an empty, "." or ".." part,
// a part holding NUL, a control character or ":").
std::optional<std::string> checked_relative_path(std::string_view relative);

}  // namespace halvorn

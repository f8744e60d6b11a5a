#pragma once
// Names that come from the page (preset names, the two parts of a profile
// name) and from the settings file (the client program's name) are used as
// single entries of a folder only; anything that could step elsewhere is refused.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn {

// True when the text holds U+0000 to U+001F, U+007F or U+0080 to U+009F.
bool has_control_character(std::string_view text);

// One plain folder or file name: not empty, not "." or "..", no "/", "\\" or
// ":", and no control character.
bool is_plain_name(std::string_view name);

// A profile name is "account/server" with exactly one "/" and two plain names.
std::optional<std::pair<std::string, std::string>> split_profile_name(std::string_view name);

}  // namespace halvorn

#pragma once
// Sets keys in the client's plain-text configuration files ("[Section]"
// headers and "key=value" lines). Works on text in memory and never fails.
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

// The line itself, or "key=value" when the line (after leading white space)
// begins with "key=" or "key =" — then `matched` is set.
std::string replace_cfg_line(std::string_view line, std::string_view key, std::string_view value, bool& matched);

// Every line of the text through `replace_cfg_line`, line endings dropped.
std::vector<std::string> collect_cfg_lines(std::string_view text, std::string_view key, std::string_view value,
                                           bool& matched);

// Replaces every key line for `key`; when there is none, inserts the fresh
// line right after the first "[ClientGame]". Lines come back joined by "\n"
// with no final line feed.
std::string set_cfg_value(std::string_view text, std::string_view key, std::string_view value);

}  // namespace halvorn

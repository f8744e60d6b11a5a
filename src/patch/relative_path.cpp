#include "patch/relative_path.hpp"

#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "settings/names.hpp"

namespace halvorn {

bool append_checked_relative_path(std::string& out, std::string_view relative) {
    if (relative.empty() || relative.size() > PATH_LIMIT || relative.front() == '/' || relative.front() == '\\')
        return false;
    // A ":" anywhere is refused, which covers a drive ("C:") as well; neither a
    // separator nor ":" ends or starts a control sequence, so the whole text
    // can be tested at once.
    if (relative.find(':') != std::string_view::npos || has_control_character(relative)) return false;
    const std::size_t base = out.size();
    out.append(relative);
    std::size_t start = base;
    for (std::size_t i = base;; ++i) {
        const bool end = i == out.size();
        if (!end && out[i] != '/' && out[i] != '\\') continue;
        const std::string_view part(out.data() + start, i - start);
        if (part.empty() || part == "." || part == ".." || platform::is_temp_name(part)) {
            out.resize(base);
            return false;
        }
        if (end) return true;
        out[i] = '/';
        start = i + 1;
    }
}

std::string shown_path(std::string_view path) {
    if (path.size() <= PATH_LIMIT) return std::string(path);
    return std::string(platform::utf8_prefix(path, 300)) + "...";
}

}  // namespace halvorn

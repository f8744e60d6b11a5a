#include "patch/relative_path.hpp"

#include "settings/names.hpp"

namespace halvorn {

bool append_checked_relative_path(std::string& out, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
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
        if (part.empty() || part == "." || part == "..") {
            out.resize(base);
            return false;
        }
        if (end) return true;
        out[i] = '/';
        start = i + 1;
    }
}

}  // namespace halvorn

#pragma once
// Standard error is the launcher's one diagnostics channel: a line at a time,
// flushed at once, so that a line is there even if the process ends right
// after it.
#include <cstdio>
#include <string_view>

namespace halvorn {

inline void write_diagnostic(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

}  // namespace halvorn

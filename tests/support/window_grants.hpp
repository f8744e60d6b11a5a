#pragma once
// The window's capability as the shell's facility rows grant it, written out
// here independently of them: the core default set, minimizing and closing the
// window, opening a link, and the message box behind alert(). Not the file
// pickers, and nothing that runs a program.
#include <array>
#include <string_view>

namespace halvorn::test {

inline constexpr std::array<std::string_view, 5> WINDOW_GRANTS = {
    "core:default", "core:window:allow-minimize", "core:window:allow-close", "shell:default", "dialog:allow-message",
};

}  // namespace halvorn::test

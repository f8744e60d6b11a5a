#pragma once
// The folder dialog of an automation build, answered from a file the tests
// write (one path a line, an empty line for a closed dialog).
#include <cstddef>
#include <filesystem>
#include <optional>

namespace halvorn::platform::gtk {

class ScriptedPicks {
public:
    // Nothing when no such file is named (LAUNCHER_TEST_PICKS): the real
    // dialog opens. Else the next answer, still after a short nested loop
    // like the real dialog's.
    std::optional<std::optional<std::filesystem::path>> next();

private:
    std::size_t used_ = 0;
};

}  // namespace halvorn::platform::gtk

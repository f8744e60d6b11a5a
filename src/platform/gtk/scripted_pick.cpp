/*
 * Answers a folder dialog from a file. Each call to next rereads the file named by
 * LAUNCHER_TEST_PICKS and takes the line whose index equals used_. An empty line, or a file with
 * fewer lines, answers with no path.
 */
#include "platform/gtk/scripted_pick.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace halvorn::platform::gtk {

std::optional<std::optional<std::filesystem::path>> ScriptedPicks::next() {
    const char* file = std::getenv("LAUNCHER_TEST_PICKS");
    if (!file || !*file) return std::nullopt;
    std::ifstream in(file);
    std::string line;
    std::optional<std::filesystem::path> answer;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
        // Lines before the current pick are skipped.
        if (i != used_) continue;
        if (!line.empty()) answer = std::filesystem::path(line);
        break;
    }
    // The count advances even when the file has run out, so each call uses one line.
    ++used_;
    // A nested loop that quits after 150 ms lets pending events run before the answer returns.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(
        150,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return answer;
}

}  // namespace halvorn::platform::gtk

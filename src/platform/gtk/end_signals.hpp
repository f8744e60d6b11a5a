#pragma once
// Signals that end the process, taken on the main loop: a session's logout
// (SIGTERM), a Ctrl-C (SIGINT) or a closed terminal (SIGHUP) then ends the
// launcher by its own path, not by the default action, which would leave the
// workers' temporaries behind.
#include <functional>
#include <initializer_list>

namespace halvorn::platform::gtk {

// From now on each of `signals` no longer ends the process: `handler` runs
// with its number on the main loop once it arrives (never inside the signal
// handler itself), for every one that arrives while the loop runs.
void on_signals(std::initializer_list<int> signals, const std::function<void(int signal)>& handler);

}  // namespace halvorn::platform::gtk

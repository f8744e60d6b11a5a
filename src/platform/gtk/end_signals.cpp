/*
 * Turns the given signals into main-loop events. Each signal gets a GLib Unix signal source with
 * its own heap SignalHandler, deleted when that source is destroyed. run_handler answers
 * G_SOURCE_CONTINUE, so the source stays for later arrivals.
 */
#include "platform/gtk/end_signals.hpp"

#include <glib-unix.h>

namespace halvorn::platform::gtk {
namespace {

struct SignalHandler {
    int signal;
    std::function<void(int)> handler;
};

gboolean run_handler(gpointer data) {
    const auto& taken = *static_cast<const SignalHandler*>(data);
    taken.handler(taken.signal);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void on_signals(std::initializer_list<int> signals, const std::function<void(int signal)>& handler) {
    for (const int signal : signals)
        g_unix_signal_add_full(G_PRIORITY_DEFAULT, signal, run_handler, new SignalHandler{signal, handler},
                               [](gpointer data) { delete static_cast<SignalHandler*>(data); });
}

}  // namespace halvorn::platform::gtk

#pragma once
// The window's own notifications: what the page tells a screen reader, for a
// reader that follows no live region of the web view (Debian 12's Orca 43
// hears nothing of a text that changes while the focus stays put). Each text
// shows as an invisible label of role notification over the web view, which
// the reader speaks as it shows, wherever the focus is.
#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

#include "platform/gtk/object_ref.hpp"

namespace halvorn::platform::gtk {

class Announcer {
public:
    // The labels lie over the overlay's child; the overlay goes with the window.
    explicit Announcer(GtkOverlay* overlay);
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    // Main thread. An empty text tells nothing; a repeat is told again.
    void announce(std::string_view text);

private:
    static gboolean sweep(gpointer data);
    void drop_older_than(std::chrono::steady_clock::time_point limit);
    void drop_first(std::size_t count);

    GtkOverlay* overlay_;
    struct Told {
        ObjectRef<GtkWidget> label;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Told> told_;
    guint sweep_timer_ = 0;
};

}  // namespace halvorn::platform::gtk

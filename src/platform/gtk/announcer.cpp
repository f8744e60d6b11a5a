#include "platform/gtk/announcer.hpp"

#include <string>

namespace halvorn::platform::gtk {
namespace {

// A reader reads a notification's name once its event reaches it, which may
// be after the next text: each text has a label of its own, kept a while.
constexpr std::chrono::seconds KEPT{10};
// A flood of texts (a repair of many failing files) keeps only the newest
// labels: each one is a widget the overlay lays out.
constexpr std::size_t KEPT_MOST = 64;

}  // namespace

Announcer::Announcer(GtkOverlay* overlay) : overlay_(overlay) {}

Announcer::~Announcer() {
    if (sweep_timer_) g_source_remove(sweep_timer_);
}

void Announcer::announce(std::string_view text) {
    if (text.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    drop_older_than(now - KEPT);
    if (told_.size() >= KEPT_MOST) drop_first(told_.size() - KEPT_MOST + 1);
    GtkWidget* label = gtk_label_new(std::string(text).c_str());
    // Never seen and never in the way: transparent, one character wide, and
    // passing every pointer event through to the page beneath.
    gtk_widget_set_opacity(label, 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    atk_object_set_role(gtk_widget_get_accessible(label), ATK_ROLE_NOTIFICATION);
    told_.push_back({ObjectRef<GtkWidget>::share(label), now});
    gtk_overlay_add_overlay(overlay_, label);
    gtk_overlay_set_overlay_pass_through(overlay_, label, TRUE);
    // Mapped, it turns showing: what the reader speaks.
    gtk_widget_show(label);
    if (!sweep_timer_) sweep_timer_ = g_timeout_add_seconds(static_cast<guint>(KEPT.count()), sweep, this);
}

gboolean Announcer::sweep(gpointer data) {
    auto* self = static_cast<Announcer*>(data);
    self->drop_older_than(std::chrono::steady_clock::now() - KEPT);
    if (!self->told_.empty()) return G_SOURCE_CONTINUE;
    self->sweep_timer_ = 0;
    return G_SOURCE_REMOVE;
}

void Announcer::drop_older_than(std::chrono::steady_clock::time_point limit) {
    std::size_t old = 0;
    while (old < told_.size() && told_[old].at <= limit) ++old;
    drop_first(old);
}

void Announcer::drop_first(std::size_t count) {
    for (; count > 0 && !told_.empty(); --count) {
        GtkWidget* label = told_.front().label.get();
        // A window destroyed meanwhile took its labels out already.
        if (gtk_widget_get_parent(label)) gtk_container_remove(GTK_CONTAINER(overlay_), label);
        told_.pop_front();
    }
}

}  // namespace halvorn::platform::gtk

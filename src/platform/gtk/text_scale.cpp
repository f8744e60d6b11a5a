#include "platform/gtk/text_scale.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace halvorn::platform::gtk {
namespace {

// WebKit zooms the page by the desktop's text scale: the screen's font
// resolution (which GDK_DPI_SCALE multiplies) over the usual 96 dots per inch.
double text_scale() {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    return dpi > 0 ? dpi / 96.0 : 1.0;
}

// The work area of the monitor the window is on (else the primary or first one).
std::optional<GdkRectangle> work_area(GtkWidget* window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* shown = window ? gtk_widget_get_window(window) : nullptr)
        monitor = gdk_display_get_monitor_at_window(display, shown);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

}  // namespace

void fit_to_text_scale(WebKitWebView* view, GtkWidget* window, int width, int height) {
    const double wanted_w = width, wanted_h = height;
    if (wanted_w <= 0 || wanted_h <= 0) return;
    const double scale = text_scale();
    double zoom = scale;
    if (auto area = work_area(window)) zoom = std::min({zoom, area->width / wanted_w, area->height / wanted_h});
    zoom = std::max(zoom, 1.0);
    const int shown_w = static_cast<int>(std::lround(wanted_w * zoom));
    const int shown_h = static_cast<int>(std::lround(wanted_h * zoom));
    // WebKit multiplies its zoom level by the text scale itself.
    webkit_web_view_set_zoom_level(view, zoom / scale);
    gtk_widget_set_size_request(GTK_WIDGET(view), shown_w, shown_h);
    if (window) gtk_window_resize(GTK_WINDOW(window), shown_w, shown_h);
}

}  // namespace halvorn::platform::gtk

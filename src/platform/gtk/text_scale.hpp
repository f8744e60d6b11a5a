#pragma once
// The window's size at the desktop's text scale.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace halvorn::platform::gtk {

// Keeps the page's viewport at `width` x `height` CSS pixels. At the normal
// text scale (or a smaller one) the window has exactly that size on every
// screen, however small; with a larger scale it grows, as far as the work area
// allows but never below that size, and the page is zoomed to fill it.
// `window` may be null (not made yet, or gone): only the view is sized.
void fit_to_text_scale(WebKitWebView* view, GtkWidget* window, int width, int height);

}  // namespace halvorn::platform::gtk

// The smallest WebKitGTK window showing the launcher's page: a 1000 × 650
// undecorated window whose web view loads the page files from a folder through
// a custom scheme, and nothing else (no injected scripts, no message channel).
//   bench_minimal_window UI_FOLDER
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string folder;

// Chooses the Content-Type from the path's suffix alone, compared case by case, so "a.HTML" or a
// suffix not listed gets application/octet-stream.
const char* type_of(const std::string& path) {
    // True when the path is at least as long as the suffix and ends with it: "a.js" matches ".js",
    // while "js" is too short to.
    auto ends = [&](const char* suffix) {
        return path.size() >= std::strlen(suffix) &&
               path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".css")) return "text/css";
    if (ends(".js")) return "application/javascript";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".webp")) return "image/webp";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::ifstream in(folder + path, std::ios::binary);
    // Any failure here ends the request with a not-found error and no body.
    if (!in || path.find("..") != std::string::npos) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const gsize size = bytes.size();
    // The stream owns a copy of the bytes and frees it with g_free when done, so the local string
    // may go out of scope when this returns.
    GInputStream* stream =
        g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), size), static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), type_of(path));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    folder = argv[1];
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 650);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Closing the window ends gtk_main, and so the program.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

/*
 * Turns a target into an address for the desktop, either a file address built from a path or the
 * target's own address, and asks GIO to start the program registered for it.
 */
#include "platform/open_default.hpp"

#include <gio/gio.h>

namespace halvorn::platform {

std::string default_handler_uri(const std::string& target) {
    std::string uri = target;
    // A path is turned into a file address; an address is passed on as it stands.
    char* scheme = target.empty() || target.front() == '/' ? nullptr : g_uri_parse_scheme(target.c_str());
    if (!scheme) {
        GFile* file = g_file_new_for_path(target.c_str());
        char* converted = g_file_get_uri(file);
        g_object_unref(file);
        uri = converted;
        g_free(converted);
    }
    // g_free accepts the null left when no scheme was parsed, so one call covers both branches.
    g_free(scheme);
    return uri;
}

Result<> open_with_default_handler(const std::string& target) {
    const std::string uri = default_handler_uri(target);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // GIO may fail without filling `error`, so a fixed sentence stands in for its message.
        std::string message = error ? error->message : "no program opens this";
        if (error) g_error_free(error);
        return fail(message);
    }
    return {};
}

}  // namespace halvorn::platform

#include "platform/open_default.hpp"

#include <gio/gio.h>

namespace halvorn::platform {

Result<> open_with_default_handler(const std::string& target) {
    std::string uri = target;
    if (!target.empty() && target.front() == '/') {
        GError* error = nullptr;
        gchar* converted = g_filename_to_uri(target.c_str(), nullptr, &error);
        if (!converted) {
            std::string message = error ? error->message : "cannot turn the path into an address";
            if (error) g_error_free(error);
            return fail(message);
        }
        uri = converted;
        g_free(converted);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no program opens this";
        if (error) g_error_free(error);
        return fail(message);
    }
    return {};
}

}  // namespace halvorn::platform

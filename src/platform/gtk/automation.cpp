/*
 * Lets WebDriver sessions drive a context. allow_automation enables automation and connects one
 * "automation-started" handler, whose data is a heap Automation freed when that handler is
 * disconnected. For each new session, on_automation_started sets the program's name and version as
 * its application info. It then connects the session's "create-web-view" handler to session_view,
 * with the session's own copy of the view function.
 */
#include "platform/gtk/automation.hpp"

#include <utility>

namespace halvorn::platform::gtk {
namespace {

struct Automation {
    AutomationName name;
    std::function<WebKitWebView*()> view;
};

// A session belongs to the context, which may outlive the window: its handler
// asks for the view each time, and the session frees its copy with itself.
WebKitWebView* session_view(WebKitAutomationSession*, gpointer data) {
    // An empty function answers null, just as a function does once the window is gone.
    const auto& view = *static_cast<const std::function<WebKitWebView*()>*>(data);
    return view ? view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto& automation = *static_cast<const Automation*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const auto& version = automation.name.version;
    webkit_application_info_set_name(info, automation.name.program_name.c_str());
    webkit_application_info_set_version(info, version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The copy belongs to this closure and is freed with it, so it stays valid after the context's
    // Automation is deleted.
    g_signal_connect_data(
        session, "create-web-view", G_CALLBACK(session_view), new std::function<WebKitWebView*()>(automation.view),
        [](gpointer view, GClosure*) { delete static_cast<std::function<WebKitWebView*()>*>(view); }, GConnectFlags{});
}

}  // namespace

gulong allow_automation(WebKitWebContext* context, AutomationName name, std::function<WebKitWebView*()> view) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    return g_signal_connect_data(
        context, "automation-started", G_CALLBACK(on_automation_started),
        new Automation{std::move(name), std::move(view)},
        [](gpointer automation, GClosure*) { delete static_cast<Automation*>(automation); }, GConnectFlags{});
}

}  // namespace halvorn::platform::gtk

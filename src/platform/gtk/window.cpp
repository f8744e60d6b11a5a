#include "platform/gtk/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "core/diagnostic.hpp"
#include "platform/gtk/announcer.hpp"
#include "platform/gtk/automation.hpp"
#include "platform/gtk/object_ref.hpp"
#include "platform/gtk/page_watch_timers.hpp"
#include "platform/gtk/scripted_pick.hpp"
#include "platform/gtk/text_scale.hpp"

namespace halvorn::platform::gtk {

struct Window::Parts : std::enable_shared_from_this<Window::Parts> {
    WindowOptions options;
    WindowHooks hooks;
    std::string prefix;
    ObjectRef<WebKitWebContext> context;
    ObjectRef<WebKitUserContentManager> content;
    ObjectRef<WebKitWebView> view;
    ObjectRef<GdkPixbuf> icon;
    // The screen, watched for a change of the text scale.
    ObjectRef<GdkScreen> screen;
    // Owned by GTK's list of toplevels; null once destroyed.
    GtkWidget* window = nullptr;
    // The window destroys the view it holds.
    bool view_in_window = false;
    // Over the view, in the window.
    std::unique_ptr<Announcer> announcer;
    // The view's own accessible object, which assistive technology is told
    // has the focus as GTK gives the view the focus.
    ObjectRef<AtkObject> view_accessible;
    // The last primary press on the page, for moving the window.
    guint press_button = 0;
    gint press_x = 0;
    gint press_y = 0;
    guint32 press_time = 0;
    // Folder answers of an automation build's scripted picker.
    ScriptedPicks picks;
    // The folder dialogs running (one nested in another's loop at most
    // rarely) and the message boxes still open: a modal dialog holds GTK's
    // grab, under which the window's close is dropped.
    std::vector<GtkNativeDialog*> choosers;
    std::vector<GtkWidget*> message_boxes;
    // The heartbeat and what follows the page's losses.
    std::shared_ptr<PageWatchTimers> page_timers;
    // The automation handler, on the context, which may outlive the parts.
    gulong automation_handler = 0;
    // GTK belongs to the thread that opened the window.
    std::thread::id main_thread = std::this_thread::get_id();

    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    // Frees whatever was made, so that an open that fails half-way leaks nothing.
    ~Parts();
};

Window::Parts::~Parts() {
    // Every handler given these parts goes first: the objects may outlive
    // them, and the window's "destroy" would end a main loop that may not be
    // running (or one that should go on).
    const auto disconnect = [this](gpointer instance) {
        if (instance) g_signal_handlers_disconnect_by_data(instance, this);
    };
    page_timers.reset();
    if (automation_handler) g_signal_handler_disconnect(context.get(), automation_handler);
    disconnect(context.get());
    disconnect(content.get());
    disconnect(view.get());
    disconnect(screen.get());
    for (GtkWidget* box : message_boxes) disconnect(box);
    disconnect(view_accessible.get());
    if (window) {
        disconnect(window);
        // Takes the view (and a message box over the window) with it.
        gtk_widget_destroy(std::exchange(window, nullptr));
    } else if (view && !view_in_window) {
        gtk_widget_destroy(GTK_WIDGET(view.get()));
    }
}

namespace {

using Parts = Window::Parts;

void run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
}

gboolean run_posted_once(gpointer data) {
    run_posted(data);
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Every closure handed to the main loop holds the parts weakly and does
// nothing once they are gone: a window closed meanwhile owes nothing.
template <class Work>
void post_while_alive(Parts& parts, Work work) {
    post_to_main([weak = parts.weak_from_this(), work = std::move(work)] {
        if (auto alive = weak.lock()) work(*alive);
    });
}

void delete_weak_parts(gpointer data) { delete static_cast<std::weak_ptr<Parts>*>(data); }

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The scheme's handler cannot be removed from the context, which may outlive
// the parts: it holds them weakly, and the context frees that with itself.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto parts = static_cast<std::weak_ptr<Parts>*>(data)->lock();
    if (!parts) return finish_not_found(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!uri || !g_str_has_prefix(uri, parts->prefix.c_str()) || !parts->hooks.serve) return finish_not_found(request);
    auto file = parts->hooks.serve(path && *path ? path : "/");
    if (!file) return finish_not_found(request);

    GBytes* bytes = g_bytes_new(file->bytes.data(), file->bytes.size());
    const auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    const auto response_ref = ObjectRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->bytes.size())));
    WebKitURISchemeResponse* response = response_ref.get();
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
    // The header map replaces WebKit's own, so it carries the content type too:
    // with nosniff and no type, scripts and styles are refused.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!parts->options.content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy", parts->options.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value) || !parts->hooks.on_message) return;
    char* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(parts->view.get());
    // Served from the main loop rather than inside WebKit's delivery, so that a
    // command's nested dialog loop never runs inside it. The URI is taken now.
    post_while_alive(*parts, [message = std::string(text ? text : ""), view_uri = std::string(uri ? uri : "")](
                                 Parts& alive) { alive.hooks.on_message(message, view_uri); });
    g_free(text);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The page never leaves the app's own scheme; a dropped file or a
            // link elsewhere does nothing.
            if (uri && g_str_has_prefix(uri, parts->prefix.c_str()))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // Nothing is downloaded through the page.
            if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        default: {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
}

gboolean refuse_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean remember_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        parts->press_button = event->button;
        parts->press_x = static_cast<gint>(event->x_root);
        parts->press_y = static_cast<gint>(event->y_root);
        parts->press_time = event->time;
    }
    return FALSE;
}

void add_user_scripts(Parts& parts) {
    webkit_user_content_manager_remove_all_scripts(parts.content.get());
    const std::string allow = parts.prefix + "*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    for (const auto& source : parts.options.user_scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(parts.content.get(), script);
        webkit_user_script_unref(script);
    }
}

void load_start_page(Parts& parts) {
    const std::string start = parts.options.scheme + "://" + parts.options.host + parts.options.start_path;
    webkit_web_view_load_uri(parts.view.get(), start.c_str());
}

void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    // Taken out first: destroying the dialog frees the closure it holds.
    auto closed = std::move(*static_cast<std::function<void()>*>(data));
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (closed) closed();
}

void delete_closure(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

void on_message_box_destroy(GtkWidget* box, gpointer data) {
    auto& boxes = static_cast<Parts*>(data)->message_boxes;
    std::erase(boxes, box);
}

void show_message_box(Parts& parts, const std::string& text, std::function<void()> closed) {
    // "%s": the text is shown as it stands, never read as markup.
    GtkWidget* dialog =
        gtk_message_dialog_new(parts.window ? GTK_WINDOW(parts.window) : nullptr,
                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), parts.options.title.c_str());
    // The closure goes with the dialog, also when the window takes the dialog
    // along unanswered.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response),
                          new std::function<void()>(std::move(closed)), delete_closure, GConnectFlags{});
    parts.message_boxes.push_back(dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_message_box_destroy), &parts);
    gtk_widget_show(dialog);
}

void fit_window(Parts& parts) {
    fit_to_text_scale(parts.view.get(), parts.window, parts.options.width, parts.options.height);
}

void on_text_scale_changed(GObject*, GParamSpec*, gpointer data) { fit_window(*static_cast<Parts*>(data)); }

void on_view_close(WebKitWebView*, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    if (parts->window) gtk_widget_destroy(parts->window);
}

// A window manager gives the window the input focus at its start and at every
// return to it, and GTK hands it to the view: assistive technology is then told
// that the view's own object (a filler to a screen reader) has the focus, while
// the page's focus stays where it was. Then the page's focused element is
// given the focus once more, once the page has it (its window's focus event
// comes after the view's), so that it tells the reader it has it, after the
// filler; the page's own handlers see none of it.
constexpr const char* retell_focus_script = R"js((() => {
  const retell = () => {
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return;
    const kinds = ['blur', 'focusout', 'focus', 'focusin'];
    const unseen = (ev) => ev.stopImmediatePropagation();
    for (const kind of kinds) window.addEventListener(kind, unseen, true);
    try {
      el.blur();
      el.focus({ preventScroll: true });
    } finally {
      for (const kind of kinds) window.removeEventListener(kind, unseen, true);
    }
  };
  if (document.hasFocus()) retell();
  else window.addEventListener('focus', retell, { once: true });
})();)js";

void retell_focus(Parts& parts) {
    webkit_web_view_evaluate_javascript(parts.view.get(), retell_focus_script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// The filler's focus and the page's travel to a reader on two connections, the
// window's and the page process's: the page's focus is told a while after the
// filler's, so that it comes last.
constexpr guint retell_after_ms = 300;

void on_view_accessible_focused(AtkObject*, const gchar*, gboolean focused, gpointer data) {
    if (!focused) return;
    auto retell = [weak = static_cast<Parts*>(data)->weak_from_this()] {
        if (auto alive = weak.lock(); alive && alive->window && gtk_widget_has_focus(GTK_WIDGET(alive->view.get())))
            retell_focus(*alive);
    };
    g_timeout_add_full(G_PRIORITY_DEFAULT, retell_after_ms, run_posted_once,
                       new std::function<void()>(std::move(retell)), delete_posted);
}

// A page that comes while the view has the focus (the first, or one loaded
// afresh) may have taken its focus before a reader could follow it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    if (event == WEBKIT_LOAD_FINISHED && parts->window && gtk_window_is_active(GTK_WINDOW(parts->window)) &&
        gtk_widget_has_focus(GTK_WIDGET(view)))
        retell_focus(*parts);
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* parts = static_cast<Parts*>(data);
    parts->window = nullptr;
    gtk_main_quit();
}

// Operations still running go on; the bridge drops what it owed the old page,
// and the new page gets a secret of its own.
void reload_page(Parts& parts) {
    if (parts.hooks.fresh_scripts) {
        if (auto scripts = parts.hooks.fresh_scripts()) {
            parts.options.user_scripts = std::move(*scripts);
            add_user_scripts(parts);
        } else {
            write_diagnostic("The page keeps its scripts: " + scripts.error());
        }
    }
    load_start_page(parts);
}

// Every dialog open over the window is answered as its Cancel would: the
// folder dialog picks nothing, a message box runs what follows its closing
// (which may close the window itself).
void answer_open_dialogs(Parts& parts) {
    for (GtkNativeDialog* chooser : parts.choosers) {
        // Ends the dialog's nested loop with that answer; the hide drops its grab now.
        g_signal_emit_by_name(chooser, "response", GTK_RESPONSE_CANCEL);
        gtk_native_dialog_hide(chooser);
    }
    // Each answer destroys its box, which leaves the list.
    while (!parts.message_boxes.empty())
        gtk_dialog_response(GTK_DIALOG(parts.message_boxes.back()), GTK_RESPONSE_CANCEL);
}

void give_up_page(Parts& parts, const std::string& message) {
    show_message_box(parts, message, [weak = parts.weak_from_this()] {
        if (auto alive = weak.lock(); alive && alive->window) gtk_widget_destroy(alive->window);
    });
}

}  // namespace

Result<> init_toolkit(const std::string& program_name) {
    // Name and class are set before the display opens, as its leader window
    // takes them then. The class must equal the name; GDK would capitalise its
    // first letter unless GDK's own command line names the class.
    g_set_prgname(program_name.c_str());
    std::string name = program_name;
    std::string class_option = "--class";
    std::string class_name = program_name;
    char* arguments[] = {name.data(), class_option.data(), class_name.data(), nullptr};
    int count = 3;
    char** argv = arguments;
    if (gtk_init_check(&count, &argv)) return {};
    const char* display = std::getenv("DISPLAY");
    return fail(std::string("cannot open the display") + (display && *display ? std::string(" ") + display : ""));
}

void post_to_main(std::function<void()> work) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_once, new std::function<void()>(std::move(work)), delete_posted);
}

Window::Window(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

Window::~Window() = default;

Result<std::unique_ptr<Window>> Window::open(WindowOptions options, WindowHooks hooks) {
    auto owned = std::make_shared<Parts>();
    owned->options = std::move(options);
    owned->hooks = std::move(hooks);
    owned->prefix = owned->options.app_uri_prefix();
    Parts* parts = owned.get();

    parts->context = ObjectRef<WebKitWebContext>::adopt(webkit_web_context_new());
    if (!parts->context) return fail("the web context could not be created");
    WebKitWebContext* context = parts->context.get();
    webkit_web_context_register_uri_scheme(context, parts->options.scheme.c_str(), on_scheme_request,
                                           new std::weak_ptr<Parts>(owned), delete_weak_parts);
    if (parts->options.automation)
        parts->automation_handler = allow_automation(context, {parts->options.program_name, parts->options.version},
                                                     [weak = std::weak_ptr<Parts>(owned)] {
                                                         const auto alive = weak.lock();
                                                         return alive ? alive->view.get() : nullptr;
                                                     });

    parts->content = ObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    WebKitUserContentManager* content = parts->content.get();
    // The handler is connected before the channel exists, so no message is lost.
    g_signal_connect(content, "script-message-received::halvorn", G_CALLBACK(on_script_message), parts);
    if (!webkit_user_content_manager_register_script_message_handler(content, "halvorn"))
        return fail("the script message channel could not be registered");
    add_user_scripts(*parts);

    parts->view = ObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", parts->options.automation ? TRUE : FALSE, nullptr)));
    if (!parts->view) return fail("the web view could not be created");
    WebKitWebView* view = parts->view.get();
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, parts->options.automation ? TRUE : FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), parts);
    g_signal_connect(view, "context-menu", G_CALLBACK(refuse_context_menu), parts);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), parts);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), parts);
    g_signal_connect(view, "button-press-event", G_CALLBACK(remember_press), parts);
    PageWatchHooks watch_hooks;
    watch_hooks.showing = [parts] { return parts->window != nullptr; };
    watch_hooks.reload = [parts] { reload_page(*parts); };
    watch_hooks.give_up = [parts](const std::string& message) { give_up_page(*parts, message); };
    parts->page_timers = watch_page(view, parts->options.page_watch, std::move(watch_hooks));

    parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(parts->window);
    gtk_window_set_title(window, parts->options.title.c_str());
    gtk_window_set_decorated(window, parts->options.decorated ? TRUE : FALSE);
    gtk_window_set_resizable(window, parts->options.resizable ? TRUE : FALSE);
    fit_window(*parts);
    if (GdkScreen* screen = gdk_screen_get_default()) {
        parts->screen = ObjectRef<GdkScreen>::share(screen);
        g_signal_connect(screen, "notify::resolution", G_CALLBACK(on_text_scale_changed), parts);
    }
    const auto side = static_cast<std::size_t>(parts->options.icon_size);
    if (side > 0 && parts->options.icon_rgba.size() == side * side * 4) {
        GBytes* pixels = g_bytes_new_static(parts->options.icon_rgba.data(), parts->options.icon_rgba.size());
        parts->icon = ObjectRef<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, parts->options.icon_size,
                                      parts->options.icon_size, parts->options.icon_size * 4));
        g_bytes_unref(pixels);
        gtk_window_set_icon(window, parts->icon.get());
    }
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(parts->window), overlay);
    parts->view_in_window = true;
    parts->announcer = std::make_unique<Announcer>(GTK_OVERLAY(overlay));
    g_signal_connect(parts->window, "destroy", G_CALLBACK(on_window_destroy), parts);
    parts->view_accessible = ObjectRef<AtkObject>::share(gtk_widget_get_accessible(GTK_WIDGET(view)));
    g_signal_connect_after(parts->view_accessible.get(), "state-change::focused",
                           G_CALLBACK(on_view_accessible_focused), parts);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), parts);

    load_start_page(*parts);
    gtk_widget_show_all(parts->window);
    return std::unique_ptr<Window>(new Window(std::move(owned)));
}

void Window::run() {
    if (parts_->window) gtk_main();
}

void Window::deliver(const std::string& function_body, const std::string& batch, std::function<void(double)> taken) {
    // A view the closed window took with it runs nothing more.
    if (!parts_->window) {
        if (taken) taken(-1);
        return;
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "batch", "s", batch.c_str());
    auto* done = new std::function<void(double)>(std::move(taken));
    webkit_web_view_call_async_javascript_function(
        parts_->view.get(), function_body.c_str(), -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(double)>> done(static_cast<std::function<void(double)>*>(data));
            GError* error = nullptr;
            // The function's value, or what its promise settled with: a number
            // is the time the page says it took.
            double page_ms = -1;
            if (const auto value = ObjectRef<JSCValue>::adopt(
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))) {
                if (jsc_value_is_number(value.get())) page_ms = jsc_value_to_double(value.get());
            }
            if (error) g_error_free(error);
            if (*done) (*done)(page_ms);
        },
        done);
}

void Window::minimize() {
    if (parts_->window) gtk_window_iconify(GTK_WINDOW(parts_->window));
}

void Window::close() {
    if (!parts_->window) return;
    answer_open_dialogs(*parts_);
    if (parts_->window) gtk_window_close(GTK_WINDOW(parts_->window));
}

void Window::announce(const std::string& text) {
    if (parts_->window) parts_->announcer->announce(text);
}

void Window::begin_drag() {
    if (!parts_->window || parts_->press_time == 0) return;
    gtk_window_begin_move_drag(GTK_WINDOW(parts_->window), static_cast<gint>(parts_->press_button), parts_->press_x,
                               parts_->press_y, parts_->press_time);
    parts_->press_time = 0;
}

void Window::show_message(const std::string& text, std::function<void()> closed) {
    show_message_box(*parts_, text, std::move(closed));
}

std::optional<std::filesystem::path> Window::pick_folder() {
    if (std::this_thread::get_id() != parts_->main_thread || !parts_->window) return std::nullopt;
#ifdef LAUNCHER_AUTOMATION
    if (auto scripted = parts_->picks.next()) return *scripted;
#endif
    const auto chooser = ObjectRef<GtkFileChooserNative>::adopt(
        gtk_file_chooser_native_new("Select Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    GtkFileChooserNative* dialog = chooser.get();
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    std::optional<std::filesystem::path> chosen;
    parts_->choosers.push_back(GTK_NATIVE_DIALOG(dialog));
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
    std::erase(parts_->choosers, GTK_NATIVE_DIALOG(dialog));
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    return chosen;
}

}  // namespace halvorn::platform::gtk

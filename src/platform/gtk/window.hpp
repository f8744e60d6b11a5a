#pragma once
// The launcher's one window: a GTK window holding a web view that shows the page
// from a custom URI scheme, with the shell's scripts injected and one script
// message channel to the native side. This layer knows nothing of commands; it
// serves files, passes messages on and runs the window's own operations.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/gtk/page_watch.hpp"

namespace halvorn::platform::gtk {

struct SchemeFile {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

struct WindowOptions {
    std::string title;
    // The page's viewport in CSS pixels, and the window's size at the normal
    // text scale on every screen. The window grows as the desktop scales its
    // text up (WebKit zooms the page by the same factor), less where the
    // screen's work area cannot hold that, never below this size.
    int width = 0;
    int height = 0;
    // A frame from the window manager, and a size the player may change.
    bool decorated = true;
    bool resizable = true;
    // Square RGBA image, row by row; empty for none.
    std::span<const std::uint8_t> icon_rgba;
    int icon_size = 0;
    // The page's scheme ("app"), host ("localhost") and start path ("/index.html").
    std::string scheme;
    std::string host;
    std::string start_path;
    // Injected at document start into the top frame, in this order.
    std::vector<std::string> user_scripts;
    // Sent with every file as Content-Security-Policy.
    std::string content_security_policy;
    // The web context allows automation and the view is controlled by it.
    bool automation = false;
    // How the program names itself to an automation session.
    std::string program_name;
    std::array<std::uint64_t, 3> version{};
    // The heartbeat and the rule for a page that keeps being lost.
    PageWatchOptions page_watch;

    // "app://localhost/": every URI the page may be shown under begins so.
    std::string app_uri_prefix() const { return scheme + "://" + host + "/"; }
};

struct WindowHooks {
    // The file for a requested path ("/style.css"); nothing gives a 404.
    std::function<std::optional<SchemeFile>(std::string_view path)> serve;
    // One message of the `halvorn` channel and the URI the view showed then.
    std::function<void(std::string_view message, std::string_view view_uri)> on_message;
    // The page's web process has ended and the page is about to be loaded
    // afresh: the user scripts for the new page in place of the current ones
    // (they may carry a new secret); an error keeps the current ones.
    std::function<Result<std::vector<std::string>>()> fresh_scripts;
};

// Opens the display under the program's name, which is its windows' class (and
// application id) as well, so that a desktop entry naming it as its start-up
// window class claims them; the error text when it cannot.
Result<> init_toolkit(const std::string& program_name);

// Thread-safe: runs `work` on the main loop soon, never inside the call.
void post_to_main(std::function<void()> work);

class Window {
public:
    // Creates the window and its view and starts loading the page.
    static Result<std::unique_ptr<Window>> open(WindowOptions options, WindowHooks hooks);
    ~Window();

    // Runs the main loop until the window has been closed.
    void run();

    // Calls the page's receive function with one batch of data (a JSON text),
    // passed as an argument, never spliced into script source.
    // `function_body` reads its one argument as `batch`. `taken` runs on the
    // main loop once the page's function has returned (or failed).
    void deliver(const std::string& function_body, const std::string& batch, std::function<void(double)> taken);

    void minimize();
    // Closes the window as its close button would; a dialog open over it is
    // answered first as its Cancel would (the folder dialog picks nothing).
    void close();
    // Tells a screen reader `text`, wherever the focus is, as a notification
    // of the window (see announcer.hpp).
    void announce(const std::string& text);
    // Starts moving the window with the pointer, from the last press on the page.
    void begin_drag();
    // A modal message box holding plain text; `closed` runs once it is gone.
    void show_message(const std::string& text, std::function<void()> closed);
    // The folder dialog in a nested loop on the main thread: the chosen folder,
    // or nothing when it was cancelled.
    std::optional<std::filesystem::path> pick_folder();

    struct Parts;

private:
    explicit Window(std::shared_ptr<Parts> parts);
    // Shared only with the closures that hold it weakly.
    std::shared_ptr<Parts> parts_;
};

}  // namespace halvorn::platform::gtk

#include "app/window_setup.hpp"

#include <chrono>
#include <string>

#include "app/command_list.hpp"
#include "platform/random_token.hpp"

namespace halvorn {
namespace {

namespace gtk = platform::gtk;

// Where the shell interface's source takes the names the page may use (a JSON
// text, see page_names).
constexpr std::string_view SHELL_NAMES_PLACEHOLDER = "__HALVORN_PAGE_NAMES__";
// Where it takes the operations still running: a string literal holding their
// JSON text, which the script parses (their payloads carry outside text).
constexpr std::string_view SHELL_RUNNING_PLACEHOLDER = "__HALVORN_RUNNING__";

std::string replaced(std::string script, std::string_view placeholder, std::string_view text) {
    for (std::size_t at = script.find(placeholder); at != std::string::npos;
         at = script.find(placeholder, at + text.size()))
        script.replace(at, placeholder.size(), text);
    return script;
}

// The page's heartbeat, how long a page the web view finds unresponsive may
// stay so, and the rule for a page that keeps being lost (its web process
// dying, say, for a faulty graphics driver): after three ends within a minute
// it is not loaded again, where the player would only see it fail over and
// over.
gtk::PageWatchOptions page_watch() {
    gtk::PageWatchOptions watch;
    watch.rule.beat_every = std::chrono::seconds(2);
    watch.rule.hung_after = std::chrono::seconds(10);
    watch.rule.unresponsive_for = std::chrono::seconds(4);
    watch.rule.losses_to_give_up = 3;
    watch.rule.loss_span = std::chrono::minutes(1);
    watch.given_up_message = [](std::size_t losses) {
        return "The launcher's page stopped working " + std::to_string(losses) +
               " times within a minute and is not loaded again. The launcher will close.";
    };
    return watch;
}

std::string content_type(std::string_view media_type) {
    std::string type(media_type);
    if (type.starts_with("text/") || type == "application/javascript" || type == "application/json")
        type += "; charset=utf-8";
    return type;
}

}  // namespace

std::vector<std::string> page_scripts(const AppContext& context, std::string_view token, const Json& running) {
    std::string shell = replaced(std::string(context.scripts[0]), SHELL_TOKEN_PLACEHOLDER, token);
    shell = replaced(std::move(shell), SHELL_NAMES_PLACEHOLDER, page_names());
    constexpr auto replace_invalid = Json::error_handler_t::replace;
    const std::string running_text = running.dump(-1, ' ', false, replace_invalid);
    // ASCII only, so no line separator in a name can end the literal.
    shell =
        replaced(std::move(shell), SHELL_RUNNING_PLACEHOLDER, Json(running_text).dump(-1, ' ', true, replace_invalid));
    return {std::move(shell), std::string(context.scripts[1]), std::string(context.scripts[2])};
}

gtk::WindowOptions main_window_options(const AppContext& context, std::string_view token, bool automation) {
    const WindowConfig& main_window = context.config.windows[0];
    gtk::WindowOptions options;
    options.title = std::string(main_window.title);
    options.width = static_cast<int>(main_window.inner_width);
    options.height = static_cast<int>(main_window.inner_height);
    options.decorated = main_window.decorations;
    options.resizable = main_window.resizable;
    options.icon_rgba = context.window_icon.rgba;
    options.icon_size = static_cast<int>(context.window_icon.width);
    options.scheme = "app";
    options.host = "localhost";
    options.start_path = "/" + std::string(main_window.page);
    options.user_scripts = page_scripts(context, token);
    options.content_security_policy = context.csp;
    options.automation = automation;
    options.program_name = std::string(context.config.identifier);
    options.version = {context.package.version.major, context.package.version.minor, context.package.version.patch};
    options.page_watch = page_watch();
    return options;
}

Access access_of(const PermissionAuthority& authority, std::string_view key) {
    const Caller caller{.window = "main", .webview = "main", .local = true, .url = {}};
    switch (authority.check(caller, key)) {
        case Decision::to_dispatcher: return Access::dispatcher;
        case Decision::allowed: return Access::allowed;
        case Decision::refused: return Access::refused;
    }
    return Access::refused;
}

gtk::WindowHooks page_hooks(const AppContext& context, Bridge& bridge) {
    gtk::WindowHooks hooks;
    hooks.serve = [&context](std::string_view path) -> std::optional<gtk::SchemeFile> {
        auto served = context.assets.serve(path);
        if (!served) return std::nullopt;
        return gtk::SchemeFile{std::move(served->bytes), content_type(served->media_type)};
    };
    hooks.on_message = [&bridge](std::string_view message, std::string_view view_uri) {
        bridge.receive(message, view_uri);
    };
    hooks.fresh_scripts = [&context, &bridge]() -> Result<std::vector<std::string>> {
        // A new secret for the new page: whatever the old one still sends is refused.
        auto token = platform::random_token();
        if (!token) {
            bridge.new_page(std::nullopt);
            return fail(token.error());
        }
        const Json running = bridge.new_page(*token);
        return page_scripts(context, *token, running);
    };
    return hooks;
}

}  // namespace halvorn

#pragma once
// One row of the dispatcher's table: a command's name, its argument keys with
// their kinds in decoding order, where its body runs and the body itself. The
// composition root writes every command once with the helpers below, each
// argument named by its key beside the body it reaches; the dispatcher, the
// task wrappers and the tests read that one list.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/arguments.hpp"
#include "shell/reply.hpp"

namespace halvorn {

enum class Runs : std::uint8_t {
    main_thread,  // inside dispatch_command, answered before it returns
    task,         // on a worker of the task pool, decoded and answered there
};

// A command body bound to its decoded arguments; it may throw, the dispatcher
// and the task wrappers contain that.
using CommandBody = std::function<Json(const AppHandle& app, const Arguments& args)>;

// The final payload of a long operation whose body ended without sending one:
// the body threw (`failure` its reason) or returned without a word. The
// operation's own layer writes it; the shell only sends it.
using StandInEnd = std::function<Json(std::optional<std::string_view> failure)>;

struct Command {
    std::string_view name;
    std::vector<ArgSpec> args;
    Runs runs = Runs::main_thread;
    // The progress event of a long operation and its stand-in end; empty for
    // every other command.
    std::string_view event;
    StandInEnd stand_in_end;
    CommandBody body;
    // A task whose invocation, made while one of the same arguments from the
    // same window waits or runs, joins that one: it takes no worker of its own
    // and gets the same answer.
    bool joins_running = false;
};

// A facility of the shell itself ("window|close"), served by the bridge apart
// from the dispatcher. It answers through `reply`, at once or later (a message
// box when it is closed); an error is its rejection.
struct FacilityCommand {
    std::string_view name;
    std::function<Result<>(const Payload& args, const ReplyChannel& reply)> serve;
};

namespace registry {

// An argument key with the C++ type its body parameter takes.
template <class T>
struct Arg {
    std::string_view key;
};

constexpr Arg<std::string> text(std::string_view key) { return {key}; }
constexpr Arg<std::vector<std::string>> texts(std::string_view key) { return {key}; }
constexpr Arg<Json> any(std::string_view key) { return {key}; }

namespace detail {

template <class T>
constexpr ArgKind kind_of() {
    if constexpr (std::is_same_v<T, std::string>)
        return ArgKind::text;
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return ArgKind::text_list;
    else
        return ArgKind::any;
}

// The body gets the application handle first when it takes one, then each
// argument found by its key, in the order the keys are written.
template <class Body, class... T>
Command bind(std::string_view name, Runs runs, std::string_view event, StandInEnd stand_in_end, Body body,
             Arg<T>... args) {
    static_assert(std::is_invocable_r_v<Json, Body, const AppHandle&, const T&...> ||
                      std::is_invocable_r_v<Json, Body, const T&...>,
                  "the body's parameters do not match the command's argument keys");
    Command command{name, {ArgSpec{args.key, kind_of<T>()}...}, runs, event, std::move(stand_in_end), {}, false};
    command.body = [body, ... keys = args.key](const AppHandle& app, const Arguments& decoded) -> Json {
        if constexpr (std::is_invocable_r_v<Json, Body, const AppHandle&, const T&...>)
            return body(app, decoded.get<T>(keys)...);
        else
            return body(decoded.get<T>(keys)...);
    };
    return command;
}

}  // namespace detail

// Runs inside dispatch_command on the main thread.
template <class Body, class... T>
Command main_thread(std::string_view name, Body body, Arg<T>... args) {
    return detail::bind(name, Runs::main_thread, {}, {}, std::move(body), args...);
}

// Runs on a worker of the task pool.
template <class Body, class... T>
Command task(std::string_view name, Body body, Arg<T>... args) {
    return detail::bind(name, Runs::task, {}, {}, std::move(body), args...);
}

// A task that a second invocation joins while the first waits or runs (see
// `Command::joins_running`): a refresh pressed again, a check asked twice.
template <class Body, class... T>
Command joined_task(std::string_view name, Body body, Arg<T>... args) {
    Command command = detail::bind(name, Runs::task, {}, {}, std::move(body), args...);
    command.joins_running = true;
    return command;
}

// A task that reports through `event` and ends with a final payload; when its
// body does not send one, the task sends `stand_in_end`'s.
template <class Body, class... T>
Command long_operation(std::string_view name, std::string_view event, StandInEnd stand_in_end, Body body,
                       Arg<T>... args) {
    return detail::bind(name, Runs::task, event, std::move(stand_in_end), std::move(body), args...);
}

}  // namespace registry
}  // namespace halvorn

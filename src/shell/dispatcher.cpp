#include "shell/dispatcher.hpp"

#include <atomic>
#include <exception>
#include <optional>
#include "shell/concat.hpp"

namespace halvorn {
namespace {

std::string failure_text(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

bool is_final_payload(const Json& payload) {
    if (!payload.is_object()) return false;
    const auto done = payload.find("done");
    return done != payload.end() && done->is_boolean() && done->get<bool>();
}

Json stand_in_final_payload(const CommandSpec& entry, const std::string& error) {
    Json payload = {{"done", true}, {"current", 0}, {"total", 0}, {"file", ""}, {"error", error}};
    if (entry.event == "scan-progress") payload["flaggedCount"] = 0;
    return payload;
}

}  // namespace

Result<Dispatcher> Dispatcher::create(std::vector<NamedBody> bodies, TaskStarter start_task) {
    Dispatcher dispatcher;
    dispatcher.start_task_ = std::move(start_task);
    for (auto& named : bodies) {
        const CommandSpec* entry = find_command(named.name);
        if (!entry || entry->runs == Runs::dispatcher) return fail(concat("no command ", named.name, " takes a body"));
        auto& slot = dispatcher.bodies_[command_index(*entry)];
        if (slot) return fail(concat("command ", named.name, " has two bodies"));
        if (!named.body) return fail(concat("command ", named.name, " has an empty body"));
        slot = std::move(named.body);
    }
    for (const auto& entry : COMMANDS)
        if (entry.runs != Runs::dispatcher && !dispatcher.bodies_[command_index(entry)])
            return fail(concat("command ", entry.name, " has no body"));
    if (!dispatcher.start_task_) return fail("no task run time");
    return dispatcher;
}

bool Dispatcher::dispatch_command(Invocation& invocation) const {
    const CommandSpec* entry = find_command(invocation.command);
    if (!entry) return false;
    const auto& body = bodies_[command_index(*entry)];
    switch (entry->runs) {
        case Runs::dispatcher: {
            std::atomic<bool>* flag =
                invocation.app && invocation.app->cancel ? invocation.app->cancel : &cancel_requested;
            flag->exchange(true, std::memory_order_seq_cst);
            invocation.reply.resolve(nullptr);
            return true;
        }
        case Runs::task: {
            start_task_(make_task(*entry, body, std::move(invocation)));
            return true;
        }
        case Runs::main_thread: break;
    }
    if (!invocation.app) {
        invocation.reply.reject(concat("command ", entry->name, " has no calling window"));
        return true;
    }
    auto args = decode_arguments(*entry, invocation.args);
    if (!args) {
        invocation.reply.reject(args.error());
        return true;
    }
    Json answer;
    try {
        answer = body(*invocation.app, *args);
    } catch (...) {
        invocation.reply.reject(concat("command ", entry->name, " failed: ", failure_text(std::current_exception())));
        return true;
    }
    invocation.reply.resolve(answer);
    return true;
}

Job make_task(const CommandSpec& entry, CommandBody body, Invocation invocation) {
    return [&entry, body = std::move(body), invocation = std::move(invocation)]() mutable {
        if (!invocation.app) {
            invocation.reply.reject(concat("command ", entry.name, " has no calling window"));
            return;
        }
        auto args = decode_arguments(entry, invocation.args);
        if (!args) {
            invocation.reply.reject(args.error());
            return;
        }
        AppHandle app = *invocation.app;
        auto final_sent = std::make_shared<std::atomic<bool>>(false);
        if (!entry.event.empty()) {
            app.emit = [inner = app.emit, final_sent, event = entry.event](std::string_view name,
                                                                          const Json& payload) -> Result<> {
                if (name == event && is_final_payload(payload)) final_sent->store(true);
                if (!inner) return fail("no event sink");
                return inner(name, payload);
            };
        }
        Json answer;
        std::optional<std::string> failure;
        try {
            answer = body(app, *args);
        } catch (...) {
            failure = failure_text(std::current_exception());
        }
        if (!entry.event.empty()) {
            if (!final_sent->load()) {
                const std::string error = failure ? concat("The operation failed: ", *failure)
                                                  : std::string("The operation ended without reporting its result.");
                try {
                    (void)app.emit(entry.event, stand_in_final_payload(entry, error));
                } catch (...) {
                }
            }
            // The page takes the final payload as the end; the answer is null.
            invocation.reply.resolve(failure ? Json(nullptr) : answer);
            return;
        }
        if (failure)
            invocation.reply.reject(concat("command ", entry.name, " failed: ", *failure));
        else
            invocation.reply.resolve(answer);
    };
}

}  // namespace halvorn

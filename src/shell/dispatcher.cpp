/*
 * Holds the command table and answers each invocation either inline or by handing a Job to the
 * task starter. dispatch_command answers cancel_operation itself and looks every other name up
 * with find. Main-thread commands are decoded and run in place. Task commands go through
 * make_task, which records long operations in the shared RunningOperations before the job is
 * queued. Joined tasks pass through join first, which keys them by window and encoded arguments,
 * so identical calls share one answer.
 */
#include "shell/dispatcher.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/concat.hpp"

namespace halvorn {
namespace {

// Rethrowing is the only way to read a captured exception. Standard exceptions give their what()
// text; anything else gives a fixed text.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// What tells two invocations of a joined task apart: the calling window's
// handle, and the command with its arguments (nothing when they are not a
// JSON value).
using JoinKey = std::pair<const AppHandle*, std::string>;

std::optional<JoinKey> join_key(const Invocation& invocation) {
    const Json* args = std::get_if<Json>(&invocation.args);
    if (!args) return std::nullopt;
    // Arguments are compared by their encoded text and windows by the address of their handle. The
    // same window sending equal arguments twice therefore yields equal keys.
    return JoinKey{invocation.app.get(), concat(invocation.command, " ", encode_answer(*args))};
}

}  // namespace

struct Dispatcher::Joins {
    std::mutex mutex;
    std::map<JoinKey, std::vector<ReplyChannel>> joined;
};

Result<Dispatcher> Dispatcher::create(std::vector<Command> commands, TaskStarter start_task,
                                      std::atomic<bool>& cancel) {
    Dispatcher dispatcher;
    dispatcher.joins_ = std::make_shared<Joins>();
    dispatcher.start_task_ = std::move(start_task);
    dispatcher.cancel_ = &cancel;
    for (auto& command : commands) {
        // Checks run per command in table order and stop at the first failure. A missing task
        // starter is reported only after every command has passed.
        if (command.name == CANCEL_OPERATION) return fail(concat("no command ", command.name, " takes a body"));
        // find searches only the commands already accepted, so of two rows sharing a name, the
        // second one is reported.
        if (dispatcher.find(command.name)) return fail(concat("command ", command.name, " has two bodies"));
        if (!command.body) return fail(concat("command ", command.name, " has no body"));
        if (!command.event.empty() && !command.stand_in_end)
            return fail(concat("command ", command.name, " has no stand-in end"));
        dispatcher.commands_.push_back(std::make_shared<const Command>(std::move(command)));
    }
    if (!dispatcher.start_task_) return fail("no task run time");
    return dispatcher;
}

const std::shared_ptr<const Command>* Dispatcher::find(std::string_view name) const {
    // Names are at most 36 bytes; comparing the length first rejects most rows.
    for (const auto& command : commands_)
        if (command->name.size() == name.size() && command->name == name) return &command;
    return nullptr;
}

std::vector<std::string_view> Dispatcher::command_names() const {
    std::vector<std::string_view> names;
    // The extra slot is for cancel_operation, which has no row of its own.
    names.reserve(commands_.size() + 1);
    for (const auto& command : commands_) names.push_back(command->name);
    names.push_back(CANCEL_OPERATION);
    return names;
}

bool Dispatcher::dispatch_command(Invocation& invocation) const {
    if (invocation.command == CANCEL_OPERATION) {
        // This only sets the flag, which long operations read. The reply is null whether or not
        // anything was running.
        cancel_->exchange(true, std::memory_order_seq_cst);
        invocation.reply.resolve(nullptr);
        return true;
    }
    const auto* found = find(invocation.command);
    if (!found) return false;
    const Command* entry = found->get();
    if (entry->runs == Runs::task) {
        // A false return means this is the first invocation for its key. Its reply has been
        // wrapped to answer later joiners too, and it then starts its task like any other.
        if (entry->joins_running && join(invocation)) return true;
        // The invocation is moved into the job and must not be used after this call.
        start_task_(make_task(*found, std::move(invocation), running_),
                    entry->event.empty() ? JobKind::request : JobKind::operation);
        return true;
    }
    // This is checked before decoding, so a call without a window is rejected even when its
    // arguments are bad.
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
        answer = entry->body(*invocation.app, *args);
    } catch (...) {
        invocation.reply.reject(concat("command ", entry->name, " failed: ", failure_text(std::current_exception())));
        return true;
    }
    invocation.reply.resolve(answer);
    return true;
}

bool Dispatcher::join(Invocation& invocation) const {
    const auto key = join_key(invocation);
    if (!key) return false;
    {
        std::lock_guard lock(joins_->mutex);
        // The first invocation inserts an empty waiting list. Later ones only append their reply
        // and are answered when the first one's reply fires.
        const auto [at, first] = joins_->joined.try_emplace(*key);
        if (!first) {
            at->second.push_back(std::move(invocation.reply));
            return true;
        }
    }
    // The task's answer, whatever it is (a rejection too, or the one sent when
    // the task is dropped unstarted), goes to every invocation that joined it
    // meanwhile; one made after it has answered starts anew.
    invocation.reply = ReplyChannel(
        [joins = joins_, key = *key, own = std::move(invocation.reply)](const Reply& reply) {
            std::vector<ReplyChannel> joined;
            {
                std::lock_guard lock(joins->mutex);
                const auto at = joins->joined.find(key);
                joined = std::move(at->second);
                joins->joined.erase(at);
            }
            own.send(reply);
            for (const ReplyChannel& channel : joined) channel.send(reply);
        },
        invocation.command);
    return false;
}

Job make_task(std::shared_ptr<const Command> command, Invocation invocation,
              const std::shared_ptr<RunningOperations>& running) {
    // Recorded from now on: a page loaded afresh while the task waits for a
    // worker follows it too.
    OperationRun run;
    // Only commands with a progress event, a calling window and a records object are recorded.
    // Arguments that are not JSON are recorded as an empty object.
    if (!command->event.empty() && invocation.app && running) {
        const Json* args = std::get_if<Json>(&invocation.args);
        run = running->begin(command, args ? *args : Json::object(), invocation.app->emit);
    }
    return [command = std::move(command), invocation = std::move(invocation), run = std::move(run)]() mutable {
        const Command& entry = *command;
        if (!invocation.app) {
            invocation.reply.reject(concat("command ", entry.name, " has no calling window"));
            return;
        }
        auto args = decode_arguments(entry, invocation.args);
        if (!args) {
            // The run is told it was refused before the rejection is sent.
            run.refused();
            invocation.reply.reject(args.error());
            return;
        }
        // The handle is copied, so swapping emit for the run's sink affects only this task and not
        // the window's shared handle.
        AppHandle app = *invocation.app;
        if (run) app.emit = run.sink();
        Json answer;
        std::optional<std::string> failure;
        try {
            answer = entry.body(app, *args);
        } catch (...) {
            failure = failure_text(std::current_exception());
        }
        if (!entry.event.empty()) {
            // A long operation reports its end to the run, with the thrown text if any, and then
            // resolves. The page's promise is never rejected here for a body failure.
            run.returned(failure ? std::optional<std::string_view>(*failure) : std::nullopt);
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

#pragma once
// The handler of the page's command invocations: matches the name against the
// command table, decodes the arguments, runs the body at once or hands the
// invocation to a task, and answers through the invocation's reply channel.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/arguments.hpp"
#include "shell/command_table.hpp"
#include "shell/reply.hpp"
#include "shell/task_pool.hpp"

namespace halvorn {

// A command body bound to its decoded arguments; it may throw, the dispatcher
// and the task wrappers contain that.
using CommandBody = std::function<Json(const AppHandle& app, const Arguments& args)>;

struct NamedBody {
    std::string_view name;
    CommandBody body;
};

struct Invocation {
    std::string command;
    Payload args = Json::object();
    ReplyChannel reply;
    // The calling window's application handle.
    std::shared_ptr<const AppHandle> app;
};

// Puts a job into the task run time and returns at once.
using TaskStarter = std::function<void(Job job)>;

class Dispatcher {
public:
    // One body for every command of the table except `cancel_operation`; a
    // missing, doubled or unknown name is an error.
    static Result<Dispatcher> create(std::vector<NamedBody> bodies, TaskStarter start_task);

    // True when the name is one of the 26 commands: the invocation has been
    // answered, or will be by its task. False otherwise, and the invocation is
    // left unanswered for the caller to reject.
    bool dispatch_command(Invocation& invocation) const;

private:
    Dispatcher() = default;
    std::array<CommandBody, COMMANDS.size()> bodies_;
    TaskStarter start_task_;
};

// The job that runs one task command: decodes the arguments, runs the body and
// answers. A long operation whose body ended without its final progress payload
// (it threw, or forgot) gets one sent for it, `done` true with an `error`,
// before the answer.
Job make_task(const CommandSpec& entry, CommandBody body, Invocation invocation);

}  // namespace halvorn

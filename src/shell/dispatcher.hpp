#pragma once
// The handler of the page's command invocations: matches the name against the
// command table, decodes the arguments, runs the body at once or hands the
// invocation to a task, and answers through the invocation's reply channel.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/arguments.hpp"
#include "shell/command_table.hpp"
#include "shell/reply.hpp"
#include "shell/running_operations.hpp"
#include "shell/task_pool.hpp"

namespace halvorn {

// The command the dispatcher answers itself: it sets the long operations'
// cancel flag, which the composition root hands to the dispatcher.
inline constexpr std::string_view CANCEL_OPERATION = "cancel_operation";

struct Invocation {
    std::string command;
    Payload args = Json::object();
    ReplyChannel reply;
    // The calling window's application handle.
    std::shared_ptr<const AppHandle> app;
};

// Puts a job into the task run time and returns at once. A task command
// without progress events is a request; one with them an operation.
using TaskStarter = std::function<void(Job job, JobKind kind)>;

class Dispatcher {
public:
    // The table is `commands` plus `cancel_operation`, which sets `cancel`; a
    // doubled or reserved name, a command without a body or a long operation
    // without its stand-in end is an error.
    static Result<Dispatcher> create(std::vector<Command> commands, TaskStarter start_task, std::atomic<bool>& cancel);

    // True when the name is one of the table's commands: the invocation has
    // been answered, or will be by its task. False otherwise, and the
    // invocation is left unanswered for the caller to reject.
    bool dispatch_command(Invocation& invocation) const;

    // Every name the dispatcher answers, `cancel_operation` last.
    std::vector<std::string_view> command_names() const;

    // The records of the long operations its tasks run, which a page loaded
    // afresh follows.
    RunningOperations& running() const { return *running_; }

private:
    Dispatcher() = default;
    const std::shared_ptr<const Command>* find(std::string_view name) const;
    // For a task that joins a running one of its kind: true when `invocation`
    // joined one and is answered with it; false when it is the first, its
    // reply then also answering those that join it.
    bool join(Invocation& invocation) const;

    // Shared with the tasks in flight, which may outlive the dispatcher.
    std::vector<std::shared_ptr<const Command>> commands_;
    std::shared_ptr<RunningOperations> running_ = std::make_shared<RunningOperations>();
    TaskStarter start_task_;
    std::atomic<bool>* cancel_ = nullptr;
    // The joined tasks waiting or running, with the invocations that joined
    // them; shared with those tasks' answers.
    struct Joins;
    std::shared_ptr<Joins> joins_;
};

// The job that runs one task command: decodes the arguments, runs the body and
// answers. A long operation's run is recorded in `running` from now on; a body
// that ended without its final payload (it threw, or forgot) gets the row's
// stand-in end, sent before the answer.
Job make_task(std::shared_ptr<const Command> command, Invocation invocation,
              const std::shared_ptr<RunningOperations>& running);

}  // namespace halvorn

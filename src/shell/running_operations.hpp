#pragma once
// The long operations running now, one record each. The task that runs an
// operation keeps its record from the moment the task is made to the end:
// the command with its arguments, every payload it reports on its event (the
// latest, how many of its items failed, and the scan's flagged rows) and its
// one end. A page loaded afresh mid-way is handed the records and follows
// each operation to its end; what an operation says before that page listens
// to its event is kept for it and sent once it does.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/app_handle.hpp"
#include "shell/command_table.hpp"

namespace halvorn {

class RunningOperations;

// Where a run is. It waits from the moment its task is made, runs once a
// worker takes the task, and ends with its first final payload (`done` true)
// or its stand-in end; nothing on its event goes out after that, and a second
// end is refused and said so in the log.
enum class RunState : std::uint8_t {
    waiting_for_worker,
    running,
    ended,
};

// The task's hold on the record of its run.
class OperationRun {
public:
    OperationRun() = default;  // no record: the command is no long operation
    OperationRun(OperationRun&& other) noexcept = default;
    OperationRun& operator=(OperationRun&& other) noexcept;
    // A run whose task never ended it (the task was dropped unrun) ends with
    // the stand-in end.
    ~OperationRun();

    explicit operator bool() const { return record_ != nullptr; }
    // Ended once the task has let go of the record.
    RunState state() const;

    // A worker has taken the task.
    void started();

    // What the body reports through, in place of the invocation's own sink:
    // each payload on the operation's event is recorded, then sent on (or
    // kept for a page loaded afresh that has not listened yet); one after the
    // end is refused. Payloads of other events pass unrecorded.
    EventSink sink() const;
    // The body has returned (`failure`: it threw, and why). A run it did not
    // end ends now with the row's stand-in end.
    void returned(std::optional<std::string_view> failure);
    // The arguments were refused and the body never ran. The page that asked
    // is told by the rejection; a page loaded afresh that was handed the run
    // gets the stand-in end.
    void refused();

    struct Record;

private:
    friend class RunningOperations;
    void forget();

    std::weak_ptr<RunningOperations> owner_;
    std::uint64_t key_ = 0;
    std::shared_ptr<Record> record_;
};

// Kept by a shared pointer (the dispatcher's); the runs hold it weakly.
class RunningOperations : public std::enable_shared_from_this<RunningOperations> {
public:
    // The scan's flagged rows kept for a page loaded afresh: never more than
    // the scan's `total` of them, nor more than this many bytes of their text.
    static constexpr std::size_t FLAGGED_ROWS_MAX_BYTES = std::size_t{32} * 1024 * 1024;
    // Payloads kept whole for a page that has not listened yet; past this, a
    // plain progress payload replaces the one before it.
    static constexpr std::size_t HELD_PAYLOADS = 4096;

    // Main thread, as the task of a long operation is made: the record of a
    // run of `row` with `args`, whose payloads go on through `sink`.
    OperationRun begin(std::shared_ptr<const Command> row, Json args, EventSink sink);

    // Main thread, as a page is loaded afresh: the operations still running,
    // each `{command, args, event, payload, failed, flagged}` (`payload` the
    // latest, null before the first; `flagged` the flagged rows so far as
    // they were sent, empty for all but the scan), now handed to that page.
    // One that ended while handed to a page that never listened (it was lost
    // too) is handed on with its final payload.
    Json hand_over();
    // Main thread: the page listens to `event` now. Each operation handed
    // over on that event sends what it kept for the page (its end, if it has
    // ended), and from now on its payloads go out as they come.
    void listened(std::string_view event);

private:
    friend class OperationRun;
    // A run that has ended and owes nothing to a page is let go.
    void settle(std::uint64_t key);

    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<OperationRun::Record>> records_;
    std::uint64_t next_key_ = 1;
};

}  // namespace halvorn

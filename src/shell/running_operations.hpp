#pragma once
// The long operations running now, one record each, kept by the task that
// runs the operation from the moment the task is made: the command and its
// arguments, what it reports on its event (the latest payload, how many items
// failed, the scan's flagged rows) and its one end. A page loaded afresh
// follows the runs still going to their ends.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/command_table.hpp"

namespace halvorn {

class RunningOperations;

// The task's hold on the record of its run.
class OperationRun {
public:
    OperationRun() = default;  // no record: the command is no long operation
    OperationRun(OperationRun&& other) noexcept = default;
    OperationRun& operator=(OperationRun&& other) noexcept;
    // A run its task never ended (the task was dropped unrun) ends with the
    // stand-in end.
    ~OperationRun();

    explicit operator bool() const { return record_ != nullptr; }

    // What the body reports through, in place of the invocation's own sink:
    // each payload on the operation's event is recorded, then sent on or kept
    // for a follower that does not listen yet; one after the end is refused.
    // Payloads of other events pass unrecorded.
    EventSink sink() const;
    // The body has returned (`failure`: it threw, and why). A run it did not
    // end ends now with the row's stand-in end.
    void returned(std::optional<std::string_view> failure);
    // The arguments were refused and the body never ran. The page that asked
    // is told by the rejection; a follower gets the stand-in end.
    void refused();

    struct Record;

private:
    friend class RunningOperations;
    // The task is done with the record; `over`: the record can go too.
    void release(bool over);

    std::weak_ptr<RunningOperations> owner_;
    std::uint64_t key_ = 0;
    std::shared_ptr<Record> record_;
};

// Kept by a shared pointer (the dispatcher's); the runs hold it weakly.
class RunningOperations : public std::enable_shared_from_this<RunningOperations> {
public:
    // The scan's flagged rows kept for a follower: never more than the scan's
    // `total` of them, nor more than this many bytes of their text.
    static constexpr std::size_t FLAGGED_ROWS_MAX_BYTES = std::size_t{32} * 1024 * 1024;
    // Payloads kept whole for a follower that does not listen yet; past this,
    // a plain progress payload replaces the one before it.
    static constexpr std::size_t FOLLOWER_PAYLOADS = 4096;

    // Main thread, as the task of a long operation is made: the record of a
    // run of `row` with `args`, whose payloads go on through `sink`.
    OperationRun begin(std::shared_ptr<const Command> row, Json args, EventSink sink);

    // Main thread, as a page is loaded afresh: that page follows the runs
    // still going, answered as `{command, args, event, payload, failed,
    // flagged}` each (`payload` the latest, null before the first; `flagged`
    // the scan's flagged rows so far as they were sent, empty for the others).
    // A run whose end still waits for the page before is followed again.
    Json follow();
    // Main thread: the follower listens to `event` now. Each run it follows on
    // that event sends what it kept for it, its end included, and from then on
    // sends as it goes.
    void follower_listens(std::string_view event);

private:
    friend class OperationRun;
    using Entry = std::pair<std::uint64_t, std::shared_ptr<OperationRun::Record>>;
    std::vector<Entry> records();
    // Forgets a run that has ended and owes a follower nothing.
    void let_go(std::uint64_t key);

    // Guards the map alone; never held together with a record's lock.
    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<OperationRun::Record>> records_;
    std::uint64_t next_key_ = 1;
};

}  // namespace halvorn

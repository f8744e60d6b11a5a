#pragma once
// A small pool of worker threads for the commands that block on the network or
// on many files. Nobody joins the workers: when the window closes they get a
// moment to end (`close`, then `wait_idle`), and the process then ends with
// whatever they are still doing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace halvorn {

using Job = std::move_only_function<void()>;

// What a job is, for the workers it may take.
enum class JobKind : std::uint8_t {
    operation,  // a long operation the player started: scan, repair, install, move
    request,    // a short command that waits on a server: a refresh, a version check
};

class TaskPool {
public:
    // Long operations held by a server that trickles can take every worker
    // they may; the reserve keeps the galaxy panel's refresh and the version
    // checks (which the page makes one after the other) answered beside them.
    static constexpr std::size_t OPERATION_WORKERS = 4;
    static constexpr std::size_t REQUEST_RESERVE = 2;

    // `operation_workers` + `request_reserve` workers in all.
    explicit TaskPool(std::size_t operation_workers = OPERATION_WORKERS, std::size_t request_reserve = REQUEST_RESERVE);
    // Idle workers end; busy ones finish their job first. Does not wait for them.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the job and returns at once; a free worker runs it as soon as its
    // kind may take one, each kind in the order posted. A job that throws
    // loses only itself. Operations hold at most `operation_workers`, which
    // leaves the reserve to requests; requests hold at most all workers but
    // one, so however many refreshes wait on a server that hangs, an operation
    // the player starts finds a worker.
    void post(Job job, JobKind kind = JobKind::operation);

    // For the process's end: the queued jobs are dropped unstarted, and so is
    // every job posted from now on.
    void close();
    // Waits until no job runs, for at most `within`; true when none does.
    bool wait_idle(std::chrono::milliseconds within);

    std::size_t threads() const { return threads_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::size_t threads_;
};

}  // namespace halvorn

#pragma once
// The launcher's commands with bodies that record what they were given, for
// dispatcher tests that do not run the real bodies, and a task starter that
// keeps jobs until told to run.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_list.hpp"
#include "shell/dispatcher.hpp"

namespace halvorn::test {

struct BodyCall {
    std::string command;
    Json args;  // the decoded arguments as a JSON array, in order
};

class RecordingBodies {
public:
    // The launcher's own list of commands, each body replaced by one that
    // records its call and answers {"ran": name} unless given an override.
    std::vector<Command> commands() {
        std::vector<Command> out = launcher_commands(PatchOptions{.cancel = cancel_});
        for (Command& command : out) {
            command.body = [this, name = std::string(command.name), keys = command.args](
                               const AppHandle& app, const Arguments& args) -> Json {
                Json decoded = Json::array();
                for (const ArgSpec& key : keys) decoded.push_back(as_json(key, args));
                std::function<Json(const AppHandle&, const Arguments&)> custom;
                {
                    std::lock_guard lock(mutex_);
                    calls_.push_back({name, decoded});
                    if (auto found = overrides.find(name); found != overrides.end()) custom = found->second;
                }
                if (custom) return custom(app, args);
                return Json{{"ran", name}};
            };
        }
        return out;
    }

    std::vector<BodyCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::map<std::string, std::function<Json(const AppHandle&, const Arguments&)>> overrides;

private:
    static Json as_json(const ArgSpec& key, const Arguments& args) {
        switch (key.kind) {
            case ArgKind::text: return args.text(key.key);
            case ArgKind::text_list: return args.texts(key.key);
            case ArgKind::any: return args.any(key.key);
        }
        return nullptr;
    }

    mutable std::mutex mutex_;
    std::vector<BodyCall> calls_;
    std::atomic<bool> cancel_{false};  // for the real bodies' options, which never run here
};

// Keeps started tasks so a test can see what happened before any of them ran.
class HeldTasks {
public:
    TaskStarter starter() {
        return [this](Job job, JobKind) { jobs_.push_back(std::move(job)); };
    }
    std::size_t size() const { return jobs_.size(); }
    void run_all() {
        while (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
        }
    }

private:
    std::deque<Job> jobs_;
};

// The last reply an invocation got, or nothing yet.
struct ReplyBox {
    std::shared_ptr<std::vector<Reply>> replies = std::make_shared<std::vector<Reply>>();
    ReplyChannel channel(const std::string& command) {
        return ReplyChannel([r = replies](Reply reply) { r->push_back(std::move(reply)); }, command);
    }
};

}  // namespace halvorn::test

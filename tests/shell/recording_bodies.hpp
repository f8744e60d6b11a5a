#pragma once
// Command bodies that record what they were given, for dispatcher tests that do
// not link the real bodies, and a task starter that keeps jobs until told to run.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/dispatcher.hpp"

namespace halvorn::test {

struct BodyCall {
    std::string command;
    Json args;  // the decoded arguments as a JSON array, in order
};

class RecordingBodies {
public:
    // Every command answers {"ran": name} unless given an override.
    std::vector<NamedBody> bodies() {
        std::vector<NamedBody> out;
        for (const auto& entry : COMMANDS) {
            if (entry.runs == Runs::dispatcher) continue;
            std::string name(entry.name);
            out.push_back({entry.name, [this, name](const AppHandle& app, const Arguments& args) -> Json {
                               Json decoded = Json::array();
                               for (std::size_t i = 0; i < args.size(); ++i) decoded.push_back(as_json(name, i, args));
                               std::function<Json(const AppHandle&, const Arguments&)> custom;
                               {
                                   std::lock_guard lock(mutex_);
                                   calls_.push_back({name, decoded});
                                   if (auto found = overrides.find(name); found != overrides.end())
                                       custom = found->second;
                               }
                               if (custom) return custom(app, args);
                               return Json{{"ran", name}};
                           }});
        }
        return out;
    }

    std::vector<BodyCall> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::map<std::string, std::function<Json(const AppHandle&, const Arguments&)>> overrides;

private:
    static Json as_json(const std::string& name, std::size_t i, const Arguments& args) {
        switch (find_command(name)->args()[i].kind) {
            case ArgKind::text: return args.text(i);
            case ArgKind::text_list: return args.texts(i);
            case ArgKind::any: return args.any(i);
        }
        return nullptr;
    }

    mutable std::mutex mutex_;
    std::vector<BodyCall> calls_;
};

// Keeps started tasks so a test can see what happened before any of them ran.
class HeldTasks {
public:
    TaskStarter starter() {
        return [this](Job job) { jobs_.push_back(std::move(job)); };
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

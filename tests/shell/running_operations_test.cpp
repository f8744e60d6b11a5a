#include "shell/running_operations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::test {
namespace {

const Json PROGRESS{{"current", 0}, {"done", false}, {"total", 1}};
const Json OWN_END{{"current", 1}, {"done", true}, {"total", 1}};
const Json STAND_IN{{"done", true}, {"error", "stand-in"}};

// A run's one state: it waits for a worker until its task starts, runs, and
// ends once, whichever way; what the run is told after its end (a second end,
// or any payload) is refused and said so in the log, and never goes out.
TEST(RunningOperations, ARunEndsOnceAndSaysSoInTheLogOfWhatComesAfter) {
    struct Case {
        const char* name;
        bool starts;  // a worker took the task
        std::function<void(OperationRun&, const EventSink&)> end;
        std::vector<Json> sent;  // what went out, in order
    };
    const Case cases[] = {
        {"its own final payload",
         true,
         [](OperationRun& run, const EventSink& emit) {
             EXPECT_TRUE(emit("repair-progress", PROGRESS));
             EXPECT_TRUE(emit("repair-progress", OWN_END));
             EXPECT_EQ(run.state(), RunState::ended);
             run.returned(std::nullopt);
         },
         {PROGRESS, OWN_END}},
        {"the stand-in end, the body having thrown",
         true,
         [](OperationRun& run, const EventSink& emit) {
             EXPECT_TRUE(emit("repair-progress", PROGRESS));
             run.returned("lost the disk");
         },
         {PROGRESS, STAND_IN}},
        {"its arguments refused", true, [](OperationRun& run, const EventSink&) { run.refused(); }, {}},
        {"its task dropped before a worker took it",
         false,
         [](OperationRun& run, const EventSink&) { run = OperationRun(); },
         {STAND_IN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = std::make_shared<const Command>(registry::long_operation(
            "start_repair", "repair-progress", [](std::optional<std::string_view>) { return STAND_IN; },
            [] { return Json(nullptr); }));
        auto running = std::make_shared<RunningOperations>();
        std::vector<Json> sent;
        OperationRun run =
            running->begin(row, Json::object(), [&sent](std::string_view, const Json& payload) -> Result<> {
                sent.push_back(payload);
                return {};
            });
        const EventSink emit = run.sink();
        EXPECT_EQ(run.state(), RunState::waiting_for_worker);
        if (c.starts) {
            run.started();
            EXPECT_EQ(run.state(), RunState::running);
        }
        c.end(run, emit);
        EXPECT_EQ(running->hand_over(), Json::array()) << "an ended run is still handed to a new page";

        testing::internal::CaptureStderr();
        const auto second_end = emit("repair-progress", OWN_END);
        const auto late_progress = emit("repair-progress", PROGRESS);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(second_end);
        EXPECT_EQ(second_end.error(), "the operation start_repair has ended: a second end is refused");
        ASSERT_FALSE(late_progress);
        EXPECT_EQ(late_progress.error(), "the operation start_repair has ended: a payload after its end is refused");
        EXPECT_EQ(log,
                  "the operation start_repair has ended: a second end is refused\n"
                  "the operation start_repair has ended: a payload after its end is refused\n");
        EXPECT_EQ(sent, c.sent);
    }
}

}  // namespace
}  // namespace halvorn::test

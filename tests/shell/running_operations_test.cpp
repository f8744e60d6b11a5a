/*
 * Tests RunningOperations, which keeps a record for each long operation's run from begin to end
 * and either passes the run's payloads to a send callback or holds them while a page loaded afresh
 * is awaited. Each test builds a table of cases and runs each one on a fresh record, named with
 * SCOPED_TRACE. It then compares the payloads the send callback got, in order, against the case's
 * list. The first test checks that anything emitted after a run's end is refused, with an error
 * and a stderr line. The second walks a run through follow, follower_listens, refused and
 * returned, and checks when the run's shared row is let go.
 */
#include "shell/running_operations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::test {
namespace {

// PROGRESS is a first report that is not done, and OWN_END is the body's own final payload, with
// done true. STAND_IN is what repair_row's first function returns, so it is the payload expected
// when a run ends by a thrown body, refused arguments or a dropped task.
const Json PROGRESS{{"current", 0}, {"done", false}, {"total", 1}};
const Json OWN_END{{"current", 1}, {"done", true}, {"total", 1}};
const Json STAND_IN{{"done", true}, {"error", "stand-in"}};

// Each call makes a new row for start_repair, with repair-progress as the event the tests emit and
// listen for. Because each Drive has its own row, use_count counts only the holders of that one
// run.
std::shared_ptr<const Command> repair_row() {
    return std::make_shared<const Command>(registry::long_operation(
        "start_repair", "repair-progress", [](std::optional<std::string_view>) { return STAND_IN; },
        [] { return Json(nullptr); }));
}

// A run ends once, whichever way; what it is told after its end (a second
// end, or any payload) is refused and said so in the log, and never goes out.
TEST(RunningOperations, ARunEndsOnceAndSaysSoInTheLogOfWhatComesAfter) {
    // Each case ends the run one way and lists the payloads that went out as a result, in order.
    struct Case {
        const char* name;
        std::function<void(OperationRun&, const EventSink&, RunningOperations&)> end;
        std::vector<Json> sent;  // what went out, in order
    };
    const Case cases[] = {
        {"its own final payload",
         [](OperationRun& run, const EventSink& emit, RunningOperations& running) {
             EXPECT_TRUE(emit("repair-progress", PROGRESS));
             EXPECT_TRUE(emit("repair-progress", OWN_END));
             EXPECT_EQ(running.follow(), Json::array()) << "ended by its own end, it is still followed";
             // Calling returned with no message after the run's own end adds nothing, so sent
             // stays PROGRESS, OWN_END.
             run.returned(std::nullopt);
         },
         {PROGRESS, OWN_END}},
        {"the stand-in end, the body having thrown",
         [](OperationRun& run, const EventSink& emit, RunningOperations&) {
             EXPECT_TRUE(emit("repair-progress", PROGRESS));
             // When a message is returned after only a progress report, the expected list ends
             // with STAND_IN.
             run.returned("lost the disk");
         },
         {PROGRESS, STAND_IN}},
        {"its arguments refused", [](OperationRun& run, const EventSink&, RunningOperations&) { run.refused(); }, {}},
        {"its task dropped before a worker took it",
         [](OperationRun& run, const EventSink&, RunningOperations&) { run = OperationRun(); },
         {STAND_IN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = repair_row();
        auto running = std::make_shared<RunningOperations>();
        std::vector<Json> sent;
        // begin takes the row, an empty arguments object and a send callback that records each
        // payload. An empty Result from the callback counts as a send that worked.
        OperationRun run =
            running->begin(row, Json::object(), [&sent](std::string_view, const Json& payload) -> Result<> {
                sent.push_back(payload);
                return {};
            });
        // The sink is copied before the case runs, so it stays usable even after the dropped-task
        // case replaces run with a default OperationRun.
        const EventSink emit = run.sink();
        c.end(run, emit, *running);
        EXPECT_EQ(running->follow(), Json::array()) << "a page loaded afresh follows an ended run";

        // Stderr is captured around both late emits because each refusal writes its error on its
        // own line, and the whole log is compared.
        testing::internal::CaptureStderr();
        // After any of the four ends, a second OWN_END and a late PROGRESS both come back as
        // errors that name start_repair, and neither reaches sent.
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

// One run of a repair, what it sends recorded, driven as its task, a page
// loaded afresh and that page's listener would.
struct Drive {
    // Member initialisers run in declaration order, so row and running exist before begin uses
    // them, and run exists before sink() is taken. Reordering these fields would break that.
    std::shared_ptr<const Command> row = repair_row();
    std::shared_ptr<RunningOperations> running = std::make_shared<RunningOperations>();
    std::vector<Json> sent;
    // The callback captures this, so a copied or moved Drive would still record into the original.
    // The cases use each Drive in place.
    OperationRun run = running->begin(row, Json::object(), [this](std::string_view, const Json& payload) -> Result<> {
        sent.push_back(payload);
        return {};
    });
    EventSink emit = run.sink();

    // Whether the run took the payload; a refusal's log line is dropped.
    bool report(const Json& payload) {
        testing::internal::CaptureStderr();
        // The Result converts to true only when the run took the payload.
        const bool taken = static_cast<bool>(emit("repair-progress", payload));
        (void)testing::internal::GetCapturedStderr();
        return taken;
    }
    // The latest payload in the entry a page loaded afresh follows, or "none"
    // when it follows nothing.
    Json follow() {
        const Json runs = running->follow();
        // Each Drive begins exactly one run, so follow can list at most one entry.
        EXPECT_LE(runs.size(), 1u);
        // A null payload means the run is followed but has reported nothing yet, as the first
        // follow in the awaiting cases shows.
        return runs.empty() ? Json("none") : runs[0]["payload"];
    }
    // Held payloads are expected to go out when this listen for repair-progress arrives.
    void listen() { running->follower_listens("repair-progress"); }
    // The body has returned: whether the record went too.
    bool returned() {
        run.returned(std::nullopt);
        return gone();
    }
    // Whether the record is gone once the body's sink is.
    bool gone() {
        // Dropping the sink gives up the run it holds. The tests then read a row use count of 1,
        // which leaves only this Drive's pointer, as the record having gone.
        emit = nullptr;
        return row.use_count() == 1;
    }
};

// Each state of a run and its ways out: running, awaiting the page loaded
// afresh that follows it, followed by that page, ended while awaiting, and
// ended. What the run reports waits while it awaits its follower and goes
// out, once, as that follower listens; the record goes once nothing is owed.
TEST(RunningOperations, EachStateOfARunSendsOrKeepsWhatItShouldAndLeadsToTheNext) {
    // A second report, current 1 of 2 and not done, so a run can report again after PROGRESS
    // without ending.
    const Json more{{"current", 1}, {"done", false}, {"total", 2}};
    struct Case {
        const char* name;
        std::function<void(Drive&)> steps;
        std::vector<Json> sent;  // what went out, in order
    };
    const Case cases[] = {
        {"running: its reports go out; its end ends it and the record goes",
         [&](Drive& d) {
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_FALSE(d.report(more));
             EXPECT_EQ(d.follow(), "none");
             EXPECT_TRUE(d.returned());
         },
         {PROGRESS, OWN_END}},
        {"running: refused arguments end it unseen",
         [&](Drive& d) {
             d.run.refused();
             EXPECT_FALSE(d.report(PROGRESS));
             EXPECT_EQ(d.follow(), "none");
             EXPECT_TRUE(d.returned());
         },
         {}},
        {"running: a body without an end gets the stand-in end",
         [&](Drive& d) {
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_TRUE(d.returned());
             EXPECT_EQ(d.follow(), "none");
         },
         {PROGRESS, STAND_IN}},
        {"running to awaiting: a follow keeps its reports until the follower listens, then it is followed",
         [&](Drive& d) {
             // A run's first follow, with nothing reported yet, yields a null payload and moves
             // the run to awaiting.
             EXPECT_EQ(d.follow(), nullptr);
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_TRUE(d.report(more));
             EXPECT_TRUE(d.sent.empty()) << "a report went out before the follower listened";
             d.listen();
             EXPECT_EQ(d.sent, (std::vector<Json>{PROGRESS, more}));
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_TRUE(d.returned());
         },
         {PROGRESS, more, OWN_END}},
        {"awaiting: a listen to another event sends nothing",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             EXPECT_TRUE(d.report(PROGRESS));
             d.running->follower_listens("scan-progress");
             EXPECT_TRUE(d.sent.empty());
             d.listen();
         },
         {PROGRESS}},
        {"awaiting to awaiting: a second follow starts the wait anew, its entry holding what was reported",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_EQ(d.follow(), PROGRESS);
             d.listen();
             // The second follow already handed over PROGRESS, so the listen sends nothing, and
             // only the later report goes out.
             EXPECT_TRUE(d.sent.empty()) << "the second page got what its entry holds";
             EXPECT_TRUE(d.report(more));
         },
         {more}},
        {"awaiting to ended awaiting: its end waits, and the record with it",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_FALSE(d.report(more));
             // While its end is owed to the awaited page, returned keeps the record. The record
             // goes only once the listen sends OWN_END.
             EXPECT_FALSE(d.returned()) << "the record went with its end owed";
             EXPECT_TRUE(d.sent.empty());
             d.listen();
             EXPECT_TRUE(d.gone());
             EXPECT_EQ(d.follow(), "none");
         },
         {OWN_END}},
        {"awaiting: refused arguments end it with the stand-in end, which waits",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             // Refused while awaiting, the run ends with STAND_IN, which is held until the listen.
             d.run.refused();
             EXPECT_TRUE(d.sent.empty());
             d.listen();
             EXPECT_TRUE(d.gone());
         },
         {STAND_IN}},
        {"followed: refused arguments send the stand-in end",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             d.listen();
             d.run.refused();
             EXPECT_TRUE(d.gone());
         },
         {STAND_IN}},
        {"followed to ended: its end goes out and the record goes",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             d.listen();
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_EQ(d.follow(), "none");
             EXPECT_TRUE(d.returned());
         },
         {PROGRESS, OWN_END}},
        {"followed to awaiting: a page loaded afresh once more waits again",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             d.listen();
             EXPECT_TRUE(d.report(PROGRESS));
             // A follow after the listen puts the run back to awaiting: more is held, and the
             // second listen sends it.
             EXPECT_EQ(d.follow(), PROGRESS);
             EXPECT_TRUE(d.report(more));
             EXPECT_EQ(d.sent, (std::vector<Json>{PROGRESS}));
             d.listen();
         },
         {PROGRESS, more}},
        {"ended awaiting: each follow hands its end again; the listen sends it once and the record goes",
         [&](Drive& d) {
             EXPECT_EQ(d.follow(), nullptr);
             EXPECT_TRUE(d.report(PROGRESS));
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_FALSE(d.returned());
             // While its end is held, each follow returns OWN_END again, but the two listens below
             // send it only once.
             EXPECT_EQ(d.follow(), OWN_END);
             EXPECT_EQ(d.follow(), OWN_END);
             EXPECT_TRUE(d.sent.empty());
             d.listen();
             d.listen();
             EXPECT_TRUE(d.gone());
             EXPECT_EQ(d.follow(), "none");
         },
         {OWN_END}},
        {"ended: a follow and a listen change nothing",
         [&](Drive& d) {
             // This run was never followed, so the follow and listen after returned change
             // nothing, and sent stays OWN_END.
             EXPECT_TRUE(d.report(OWN_END));
             EXPECT_TRUE(d.returned());
             EXPECT_EQ(d.follow(), "none");
             d.listen();
         },
         {OWN_END}},
    };
    // A fresh Drive for each case, so no run, record or sent list carries over from one case to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drive d;
        c.steps(d);
        EXPECT_EQ(d.sent, c.sent);
    }
}

}  // namespace
}  // namespace halvorn::test

/*
 * Tests for Operation, which sends progress payloads for one long command on the event of its
 * operation kind, using a TestApp handle and patch options. The checks cover four things. Each of
 * fail, cancel and finish sends exactly one end payload, and nothing sent after an end goes out.
 * An operation destroyed without an end sends nothing of its own. Once an install phase is
 * entered, it tags later payloads. run() steps through items until the cancel flag carried by its
 * options is set. Each case builds a fresh TestApp so recorded events never mix, and most read the
 * events only after the operation's scope has closed.
 */
#include "patch/operation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "support/patch_options.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using End = std::function<void(Operation&)>;

// Pairs a label for SCOPED_TRACE with a callable that ends an operation and the exact JSON that
// end alone produces.
struct NamedEnd {
    const char* name;
    End end;
    Json payload;  // what it sends on its own
};

// Kept in a function-local static so both end tests share one table, built on first use. "fail"
// without end_at gives only done and error. end_at(current, total) adds current, total and an
// empty file, so "fail at" with (2, 5) carries current 2 and total 5 beside its error.
const std::vector<NamedEnd>& ends() {
    static const std::vector<NamedEnd> all = {
        {"fail", [](Operation& o) { o.fail("boom"); }, Json{{"done", true}, {"error", "boom"}}},
        {"fail at", [](Operation& o) { o.fail(o.end_at(2, 5), "late"); },
         Json{{"current", 2}, {"done", true}, {"error", "late"}, {"file", ""}, {"total", 5}}},
        {"cancel", [](Operation& o) { o.cancel(o.end_at(1, 3)); },
         Json{{"cancelled", true}, {"current", 1}, {"done", true}, {"file", ""}, {"total", 3}}},
        {"finish", [](Operation& o) { o.finish(o.end_at(4, 4).patched_count(7)); },
         Json{{"current", 4}, {"done", true}, {"file", ""}, {"patchedCount", 7}, {"total", 4}}},
    };
    return all;
}

// Each end, applied to a fresh operation, flips ended() from false to true. Its payload must be
// the only one on REPAIR_PROGRESS after the operation is destroyed, so anything sent at
// destruction would also show up here.
TEST(Operation, EachEndSendsItsPayloadOnce) {
    for (const NamedEnd& end : ends()) {
        SCOPED_TRACE(end.name);
        test::TestApp app;
        {
            Operation operation(app.handle(), test::options_for(app), REPAIR_OPERATION);
            EXPECT_FALSE(operation.ended());
            end.end(operation);
            EXPECT_TRUE(operation.ended());
        }
        EXPECT_EQ(app.events.payloads(REPAIR_PROGRESS), std::vector<Json>{end.payload});
    }
}

// Runs every ordered pair of the four ends, 16 cases including an end repeated on itself. Only the
// progress payload sent before the ends and the first end reach MOVE_PROGRESS. The second end and
// the later send of "b" are dropped.
TEST(Operation, OnlyTheFirstEndIsSentAndNothingAfterIt) {
    for (const NamedEnd& first : ends()) {
        for (const NamedEnd& second : ends()) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            test::TestApp app;
            {
                Operation operation(app.handle(), test::options_for(app), MOVE_OPERATION);
                // A progress payload has done false and no end keys, as the first entry of want
                // shows.
                operation.send(operation.payload(0, 1, "a"));
                first.end(operation);
                second.end(operation);
                operation.send(operation.payload(1, 1, "b"));
            }
            const std::vector<Json> want = {Json{{"current", 0}, {"done", false}, {"file", "a"}, {"total", 1}},
                                            first.payload};
            EXPECT_EQ(app.events.payloads(MOVE_PROGRESS), want);
        }
    }
}

// A run left without an end sends nothing of its own: the task running the
// command keeps the operation's record and sends this stand-in end for it
// (the scan's counts no flagged files).
TEST(Operation, ARunLeftWithoutAnEndLeavesTheStandInEndToItsTask) {
    const Json failure{{"current", 0},
                       {"done", true},
                       {"error", "The operation ended without reporting its result."},
                       {"file", ""},
                       {"total", 0}};
    Json scan_failure = failure;
    scan_failure["flaggedCount"] = 0;
    const std::pair<LongOperation, Json> cases[] = {{REPAIR_OPERATION, failure}, {SCAN_OPERATION, scan_failure}};
    for (const auto& [kind, want] : cases) {
        SCOPED_TRACE(kind.event);
        test::TestApp app;
        { Operation operation(app.handle(), test::options_for(app), kind); }
        EXPECT_TRUE(app.events.payloads(kind.event).empty());
        // stand_in_end only returns the payload and is checked by value here. With a reason, the
        // error becomes "The operation failed: " followed by the reason, as the install case below
        // shows; install gets no flaggedCount.
        EXPECT_EQ(stand_in_end(kind, std::nullopt), want);
    }
    Json thrown = failure;
    thrown["error"] = "The operation failed: disk gone";
    EXPECT_EQ(stand_in_end(INSTALL_OPERATION, "disk gone"), thrown);
}

// The throw destroys the operation during unwinding, and SCAN_PROGRESS stays empty, so no end
// payload is sent on that path.
TEST(Operation, AnExceptionIsLeftToTheCallerToReport) {
    test::TestApp app;
    // The command's caller knows the exception and sends the end with its
    // reason; the operation adds none.
    EXPECT_THROW(
        {
            Operation operation(app.handle(), test::options_for(app), SCAN_OPERATION);
            throw std::runtime_error("gone");
        },
        std::runtime_error);
    EXPECT_TRUE(app.events.payloads(SCAN_PROGRESS).empty());
}

// When phase is set, it is entered before anything is sent. item and failure are the expected
// progress and fail payloads, and both carry the phase key only when a phase was entered.
TEST(Operation, PhasesMarkTheirPayloadsAndEndsButNoneBeforeTheFirst) {
    struct Case {
        const char* name;
        std::optional<InstallPhase> phase;  // entered before the payloads
        Json item;
        Json failure;
    };
    const Case cases[] = {
        {"before the first phase", std::nullopt, Json{{"current", 1}, {"done", false}, {"file", "f"}, {"total", 2}},
         Json{{"done", true}, {"error", "no"}}},
        {"copying", InstallPhase::copying,
         Json{{"current", 1}, {"done", false}, {"file", "f"}, {"phase", "copying"}, {"total", 2}},
         Json{{"done", true}, {"error", "no"}, {"phase", "copying"}}},
        {"exe", InstallPhase::exe, Json{{"current", 1}, {"done", false}, {"file", "f"}, {"phase", "exe"}, {"total", 2}},
         Json{{"done", true}, {"error", "no"}, {"phase", "exe"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestApp app;
        {
            Operation operation(app.handle(), test::options_for(app), INSTALL_OPERATION);
            if (c.phase) operation.enter(*c.phase);
            operation.send(operation.payload(1, 2, "f"));
            operation.fail("no");
        }
        EXPECT_EQ(app.events.payloads(INSTALL_PROGRESS), (std::vector<Json>{c.item, c.failure}));
    }
}

// The body sets the cancel flag while item `at` runs, so run returns false and the operation has
// ended. ran holds 0 through at, and the one payload is the cancel end with current at + 1. For
// example, at = 1 runs items 0 and 1 and sends current 2 with total 4. The scanning phase entered
// first carries into that payload.
TEST(Operation, RunStopsAtTheCancelAndEndsThere) {
    // Cancel requested while item `at` runs: the run ends before the next
    // item, with the items finished.
    for (std::uint64_t at : {0u, 1u, 2u}) {
        SCOPED_TRACE(at);
        test::TestApp app;
        std::vector<std::uint64_t> ran;
        bool completed = true;
        {
            Operation operation(app.handle(), test::options_for(app), INSTALL_OPERATION);
            operation.enter(InstallPhase::scanning);
            completed = operation.run(4, [&](std::uint64_t i) {
                ran.push_back(i);
                // options().cancel yields the flag through get(); setting it here is what run
                // checks between items.
                if (i == at) operation.options().cancel.get() = true;
            });
            EXPECT_TRUE(operation.ended());
        }
        EXPECT_FALSE(completed);
        std::vector<std::uint64_t> want;
        for (std::uint64_t i = 0; i <= at; ++i) want.push_back(i);
        EXPECT_EQ(ran, want);
        const Json cancelled{{"cancelled", true}, {"current", at + 1},   {"done", true},
                             {"file", ""},        {"phase", "scanning"}, {"total", 4}};
        EXPECT_EQ(app.events.payloads(INSTALL_PROGRESS), std::vector<Json>{cancelled});
    }
}

// A run obeys the flag its options carry and no other: the launcher hands in
// its `cancel_requested`, a test its own, and options that carry none cannot
// be built.
TEST(CancelFlag, OperationsObeyOnlyTheFlagTheirOptionsCarry) {
    // Checked at compile time: PatchOptions has no default constructor.
    static_assert(!std::is_default_constructible_v<PatchOptions>, "options that carry no flag cannot be built");

    // beside has its own flag, set but never handed to the operation, so a run must leave it
    // untouched.
    test::TestApp app, beside;
    const PatchOptions options = test::options_for(app);
    app.cancel = true;
    beside.cancel = true;
    {
        Operation operation(app.handle(), options, REPAIR_OPERATION);
        EXPECT_FALSE(operation.run(1, [](std::uint64_t) {}));
        operation.clear_cancel();
        EXPECT_TRUE(operation.run(1, [](std::uint64_t) {}));
    }
    EXPECT_FALSE(app.cancel.load());
    EXPECT_TRUE(beside.cancel.load()) << "a run cleared a flag it was not handed";
}

// A run that is never cancelled calls the body once per index (3 here), returns true and sends
// nothing. The end is sent by the explicit finish while the operation is still in scope.
TEST(Operation, ARunToItsEndLeavesTheEndToTheCaller) {
    test::TestApp app;
    Operation operation(app.handle(), test::options_for(app), REPAIR_OPERATION);
    std::uint64_t steps = 0;
    EXPECT_TRUE(operation.run(3, [&](std::uint64_t) { ++steps; }));
    EXPECT_EQ(steps, 3u);
    EXPECT_FALSE(operation.ended());
    EXPECT_TRUE(app.events.payloads(REPAIR_PROGRESS).empty());
    operation.finish(operation.end_at(3, 3));
}

}  // namespace
}  // namespace halvorn

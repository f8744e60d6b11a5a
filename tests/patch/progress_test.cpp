/*
 * Tests ProgressPayload, a builder whose json() holds done plus only the keys that were set, with
 * snake_case setters mapped to camelCase keys. It also checks the text of each install phase. The
 * transfer reporters are checked too: each turns a TransferContext and a percent into one event,
 * with the event name and phase fixed per reporter. emit_progress must return normally when
 * delivery fails, when the sink throws, or when there is no sink.
 */
#include "patch/progress.hpp"

#include <gtest/gtest.h>

#include "patch/install.hpp"
#include "patch/move.hpp"
#include "patch/repair.hpp"
#include "patch/transfer.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

// A compact dump: an indent of -1 adds no whitespace, ensure_ascii false keeps non-ASCII bytes as
// they are, and invalid UTF-8 is replaced rather than thrown on.
std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The setters are called in an arbitrary order, yet the output lists keys alphabetically, for
// example cancelled before current. The default payload is done false alone, and flagged_files
// keeps its given order ["b","a"].
TEST(ProgressPayload, KeysSortedAndOnlyThoseSet) {
    EXPECT_EQ(dumped(ProgressPayload().json()), R"({"done":false})");
    EXPECT_EQ(
        dumped(ProgressPayload(true)
                   .total(9)
                   .file_progress(7)
                   .file("x/y.tre")
                   .error("boom")
                   .current(3)
                   .cancelled()
                   .json()),
        R"({"cancelled":true,"current":3,"done":true,"error":"boom","file":"x/y.tre","fileProgress":7,"total":9})");
    EXPECT_EQ(
        dumped(ProgressPayload(true)
                   .phase(InstallPhase::done)
                   .patched_count(4)
                   .client_path("/games/c")
                   .client_exe_name("SWGEmu.exe")
                   .to_copy(1)
                   .to_patch(2)
                   .json()),
        R"({"clientExeName":"SWGEmu.exe","clientPath":"/games/c","done":true,"patchedCount":4,"phase":"done","toCopy":1,"toPatch":2})");
    EXPECT_EQ(dumped(ProgressPayload(false)
                         .flagged_files({"b", "a"})
                         .flagged_count(2)
                         .issue("File is missing")
                         .flagged(true)
                         .json()),
              R"({"done":false,"flagged":true,"flaggedCount":2,"flaggedFiles":["b","a"],"issue":"File is missing"})");
    // Large positions stay integers.
    EXPECT_EQ(dumped(ProgressPayload().current(UINT64_MAX).json()), R"({"current":18446744073709551615,"done":false})");
}

// Each install phase maps to a single lower-case word.
TEST(ProgressPayload, InstallPhaseTexts) {
    const std::pair<InstallPhase, const char*> phases[] = {
        {InstallPhase::prescanning, "prescanning"},
        {InstallPhase::copying, "copying"},
        {InstallPhase::scanning, "scanning"},
        {InstallPhase::patching, "patching"},
        {InstallPhase::exe, "exe"},
        {InstallPhase::done, "done"},
    };
    for (const auto& [phase, text] : phases) EXPECT_EQ(install_phase_text(phase), text);
}

// Every reporter gets file "dir/a b.tre" at 2 of 5 with 40 percent and must send exactly one
// event. The exe reporter ignores the context's file and position and reports SWGEmu.exe at 0 of
// 1. The copy, patch and exe reporters add a phase, while repair and move add none.
TEST(TransferReporters, GoldenPayloads) {
    struct Case {
        ProgressReporter reporter;
        std::string_view event;
        const char* payload;
    };
    const Case cases[] = {
        {emit_repair_download_progress, REPAIR_PROGRESS,
         R"({"current":2,"done":false,"file":"dir/a b.tre","fileProgress":40,"total":5})"},
        {emit_install_patch_progress, INSTALL_PROGRESS,
         R"({"current":2,"done":false,"file":"dir/a b.tre","fileProgress":40,"phase":"patching","total":5})"},
        {emit_install_exe_progress, INSTALL_PROGRESS,
         R"({"current":0,"done":false,"file":"SWGEmu.exe","fileProgress":40,"phase":"exe","total":1})"},
        {emit_move_progress, MOVE_PROGRESS,
         R"({"current":2,"done":false,"file":"dir/a b.tre","fileProgress":40,"total":5})"},
        {emit_install_copy_progress, INSTALL_PROGRESS,
         R"({"current":2,"done":false,"file":"dir/a b.tre","fileProgress":40,"phase":"copying","total":5})"},
    };
    for (const Case& c : cases) {
        test::TestApp app;
        c.reporter(TransferContext{app.handle(), "dir/a b.tre", 2, 5}, 40);
        const auto events = app.events.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_EQ(dumped(events[0].payload), c.payload);
    }
    // Other files subscribe to these event names as text, so the exact string is pinned.
    EXPECT_EQ(SCAN_PROGRESS, "scan-progress");
}

// With fail_emits the recording sink reports failure, yet both payloads are still recorded and
// emit_progress neither stops nor throws. The same holds for a sink that throws and for a null
// sink.
TEST(EmitProgress, FailedDeliveryIsIgnored) {
    test::TestApp app;
    app.events.fail_emits(true);
    AppHandle handle = app.handle();
    emit_progress(handle, SCAN_PROGRESS, ProgressPayload().current(1));
    emit_progress(handle, SCAN_PROGRESS, ProgressPayload(true).current(2));
    EXPECT_EQ(app.events.payloads(SCAN_PROGRESS).size(), 2u);

    // A sink that throws, or none at all, is a failed delivery too.
    handle.emit = [](std::string_view, const Json&) -> Result<> { throw std::runtime_error("gone"); };
    EXPECT_NO_THROW(emit_progress(handle, SCAN_PROGRESS, ProgressPayload()));
    handle.emit = nullptr;
    EXPECT_NO_THROW(emit_progress(handle, SCAN_PROGRESS, ProgressPayload()));
}

}  // namespace
}  // namespace halvorn

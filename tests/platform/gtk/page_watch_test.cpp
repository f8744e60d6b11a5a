/*
 * Drives a PageWatch through scripted timelines and checks each answer it gives: ticks that send a
 * heartbeat, wait or call the page hung; heartbeat answers tied to the page load they were sent
 * for; the web view's word that the page is or is not responsive, and later checks of how long
 * that has lasted; the one-time wording of a hung page's end; and page losses, counted within a
 * minute to decide when to stop loading the page again. Each case builds a fresh watch from RULE
 * and feeds it times measured from one zero point, so the numbers in a case alone set its outcome.
 */
#include "platform/gtk/page_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::platform::gtk {
namespace {

using std::chrono::milliseconds;

// The launcher's own rule; the watch is fed it, so the test spells it out.
constexpr PageWatchRule RULE{.beat_every = std::chrono::seconds(2),
                             .hung_after = std::chrono::seconds(10),
                             .unresponsive_for = std::chrono::seconds(4),
                             .losses_to_give_up = 3,
                             .loss_span = std::chrono::minutes(1)};

// Every time in a case is an offset from the clock's epoch, so each case starts from the same zero
// point and its numbers read as milliseconds since the start.
WatchClock::time_point at(milliseconds since_start) { return WatchClock::time_point{} + since_start; }

// The two reasons for a hang given to end_hung; they appear word for word inside the report it
// returns.
constexpr const char* HEARTBEAT = "no answer to the heartbeat";
constexpr const char* VIEW = "the web view found it unresponsive";

// The report lost returns when the page is loaded again, with why naming how the process ended.
std::string reloaded(const std::string& why) {
    return "The page's web process ended (" + why + "): loading the page again";
}
// The report end_hung returns the first time it ends a hung page.
std::string stopping(const std::string& why) {
    return "The page stopped answering (" + why + "): ending its web process";
}

// One thing that befalls the watch at a time since the start, and what it
// must answer: a tick's verdict, a report line, "hung" or "answers" for a
// check of what the web view found, "send" for a beat to go at once after an
// answer or the web view's word (else ""). A page found hung is found so for
// `why`.
struct Step {
    // Each kind stands for one call on the watch; answer_previous answers for the load before the
    // last loss, and the two losses differ only in whether the launcher asked for the end.
    enum Kind : std::uint8_t {
        tick,
        answer_current,
        answer_previous,
        found_hung,
        crashed,
        ended_on_request,
        view_unresponsive,
        view_responsive,
        view_check,
    } kind;
    // Time since the start of the case.
    milliseconds when;
    // Expected answer in the words of the comment above; for a loss, the expected report.
    std::string want = {};
    // The reason passed to end_hung for found_hung steps.
    std::string why = {};
    // For a check of what the web view found: what the system shows of the web process.
    WebProcessSeen seen = WebProcessSeen::unknown;
};

// Maps a tick's verdict to the words the cases use; "?" is reached only for a value outside the
// three named.
std::string tick_name(PageWatch::Tick tick) {
    switch (tick) {
        case PageWatch::Tick::nothing: return "nothing";
        case PageWatch::Tick::send_beat: return "send";
        case PageWatch::Tick::hung: return "hung";
    }
    return "?";
}

// Under RULE ticks come every 2 seconds, and a beat left unanswered is hung from 10 seconds after
// it was sent, unless a loss or an answer for the current load clears it first.
TEST(PageWatch, TheHeartbeatFindsAHungPageAndWordsItsEndOnce) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the second case the beat sent at 0 is still owed at 2000, so nothing goes, and it turns
    // hung at 10000, 0 plus 10 s, but not at 9999. A tick more than a period after the one before
    // does not judge: at 13000, 11 s after the tick at 2000, it says nothing, so an answer read at
    // 13010 still counts, while the next tick on time, at 13500, calls an unanswered beat hung.
    // Ticks 4 s apart are late by one period at most and still judge. After a crash at 1000, the
    // new page's beat sent at 2000 is hung at 12000.
    const Case cases[] = {
        {"beats answered in time never make the page hung",
         {{Step::tick, milliseconds(0), "send"},
          {Step::answer_current, milliseconds(100), ""},
          {Step::tick, milliseconds(2000), "send"},
          {Step::tick, milliseconds(4000), "nothing"},
          {Step::answer_current, milliseconds(11000), ""},
          {Step::tick, milliseconds(12000), "send"}}},
        {"a beat unanswered is not sent again, and is hung from its tenth second on",
         {{Step::tick, milliseconds(0), "send"},
          {Step::tick, milliseconds(2000), "nothing"},
          {Step::tick, milliseconds(9999), "nothing"},
          {Step::tick, milliseconds(10000), "hung"},
          {Step::tick, milliseconds(12000), "hung"}}},
        {"the answer of a page since lost leaves the new page's beat owed",
         {{Step::tick, milliseconds(0), "send"},
          {Step::crashed, milliseconds(1000), reloaded("it crashed")},
          {Step::tick, milliseconds(2000), "send"},
          {Step::answer_previous, milliseconds(2500), ""},
          {Step::tick, milliseconds(4000), "nothing"},
          {Step::tick, milliseconds(6000), "nothing"},
          {Step::tick, milliseconds(8000), "nothing"},
          {Step::tick, milliseconds(10000), "nothing"},
          {Step::tick, milliseconds(12000), "hung"},
          {Step::answer_current, milliseconds(12500), ""},
          {Step::tick, milliseconds(14000), "send"}}},
        {"the launcher's own stall is not the page's: an answer waiting unread at a late tick still counts",
         {{Step::tick, milliseconds(0), "send"},
          {Step::tick, milliseconds(2000), "nothing"},
          {Step::tick, milliseconds(13000), "nothing"},
          {Step::answer_current, milliseconds(13010), ""},
          {Step::tick, milliseconds(15000), "send"}}},
        {"a beat still unanswered once the launcher runs again is hung at the first tick on time",
         {{Step::tick, milliseconds(0), "send"},
          {Step::tick, milliseconds(2000), "nothing"},
          {Step::tick, milliseconds(13000), "nothing"},
          {Step::tick, milliseconds(13500), "hung"}}},
        {"a tick up to a whole period late still judges",
         {{Step::tick, milliseconds(0), "send"},
          {Step::tick, milliseconds(4000), "nothing"},
          {Step::tick, milliseconds(8000), "nothing"},
          {Step::tick, milliseconds(12000), "hung"}}},
        {"a loss voids the beat the lost page owed",
         {{Step::tick, milliseconds(0), "send"},
          {Step::crashed, milliseconds(9000), reloaded("it crashed")},
          {Step::tick, milliseconds(10000), "send"},
          {Step::tick, milliseconds(19999), "nothing"}}},
        {"the launcher ends a hung page once, and its own end is worded so",
         {{Step::found_hung, milliseconds(0), stopping(HEARTBEAT), HEARTBEAT},
          {Step::found_hung, milliseconds(100), "", VIEW},
          {Step::ended_on_request, milliseconds(200), reloaded("it stopped answering")},
          {Step::found_hung, milliseconds(300), stopping(VIEW), VIEW}}},
        {"the web view's word alone is no hang; staying unresponsive for four seconds is",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::view_check, milliseconds(3999), "answers"},
          {Step::view_check, milliseconds(4000), "hung"}}},
        {"a page that answers again meanwhile is not hung, and is timed afresh",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::view_responsive, milliseconds(3000)},
          {Step::view_check, milliseconds(4000), "answers"},
          {Step::view_unresponsive, milliseconds(5000), ""},
          {Step::view_check, milliseconds(8999), "answers"},
          {Step::view_check, milliseconds(9000), "hung"}}},
        {"the web view's word again while unresponsive keeps the first time",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::view_unresponsive, milliseconds(3000), ""},
          {Step::view_check, milliseconds(4000), "hung"}}},
        {"a loss voids what the web view found of the lost page",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::crashed, milliseconds(1000), reloaded("it crashed")},
          {Step::view_check, milliseconds(5000), "answers"}}},
        {"a beat on its way before the web view's word is timed from that word",
         {{Step::tick, milliseconds(0), "send"},
          {Step::view_unresponsive, milliseconds(3000), ""},
          {Step::view_check, milliseconds(6999), "answers"},
          {Step::view_check, milliseconds(7000), "hung"}}},
        {"a page slow under load answers its beats while unresponsive: each answer sends the next, and it is "
         "hung only once one of them goes four seconds unanswered",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::answer_current, milliseconds(3500), "send"},
          {Step::view_check, milliseconds(4000), "answers"},
          {Step::tick, milliseconds(6000), "nothing"},
          {Step::answer_current, milliseconds(7400), "send"},
          {Step::view_check, milliseconds(8000), "answers"},
          {Step::view_check, milliseconds(11399), "answers"},
          {Step::view_check, milliseconds(11400), "hung"}}},
        {"an answer once the page is responsive again sends nothing at once",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::view_responsive, milliseconds(1000)},
          {Step::answer_current, milliseconds(1500), ""},
          {Step::tick, milliseconds(2000), "send"}}},
        {"the answer of a page since lost sends nothing to the new one",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::crashed, milliseconds(1000), reloaded("it crashed")},
          {Step::view_unresponsive, milliseconds(2000), "send"},
          {Step::answer_previous, milliseconds(2500), ""},
          {Step::view_check, milliseconds(5999), "answers"},
          {Step::view_check, milliseconds(6000), "hung"}}},
        {"past its time a page whose web process is stopped is hung; one whose process goes on is left to "
         "the heartbeat, which finds it hung from its tenth second on",
         {{Step::tick, milliseconds(0), "send"},
          {Step::tick, milliseconds(2000), "nothing"},
          {Step::view_unresponsive, milliseconds(3000), ""},
          {Step::tick, milliseconds(4000), "nothing"},
          {Step::tick, milliseconds(6000), "nothing"},
          {Step::view_check, milliseconds(7000), "hung", "", WebProcessSeen::stopped},
          {Step::view_check, milliseconds(7000), "answers", "", WebProcessSeen::going},
          {Step::tick, milliseconds(8000), "nothing"},
          {Step::view_check, milliseconds(9000), "answers", "", WebProcessSeen::going},
          {Step::tick, milliseconds(10000), "hung"}}},
        {"a process seen stopped before its time is not hung yet",
         {{Step::view_unresponsive, milliseconds(0), "send"},
          {Step::view_check, milliseconds(3999), "answers", "", WebProcessSeen::stopped},
          {Step::view_check, milliseconds(4000), "hung", "", WebProcessSeen::stopped}}},
        {"an end the launcher did not ask for keeps the web view's word",
         {{Step::ended_on_request, milliseconds(0), reloaded("it was ended")},
          {Step::found_hung, milliseconds(100), stopping(HEARTBEAT), HEARTBEAT},
          {Step::crashed, milliseconds(200), reloaded("it crashed")},
          {Step::ended_on_request, milliseconds(61000), reloaded("it was ended")}}},
    };
    // Each case runs on its own, with its own trace line, so a failure names the case and the step
    // time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new watch per case, so no loss or owed beat carries into the next.
        PageWatch watch(RULE);
        // Empty until the first loss; an answer_previous step before any loss fails the case at
        // its ASSERT.
        std::optional<std::uint64_t> previous_load;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.when.count());
            const auto now = at(step.when);
            switch (step.kind) {
                case Step::tick: EXPECT_EQ(tick_name(watch.tick(now)), step.want); break;
                case Step::answer_current:
                    // answered is true, meaning a new beat should go at once, only while the web
                    // view holds the page unresponsive; an answer once it is responsive again, as
                    // at 1500 after the word at 1000, clears the beat and leaves the next one to
                    // the tick at 2000.
                    EXPECT_EQ(watch.answered(watch.page_load(), now) ? "send" : "", step.want);
                    break;
                case Step::answer_previous:
                    ASSERT_TRUE(previous_load);
                    // An answer for the load before the last loss is ignored: it neither clears
                    // the new page's beat nor sends another.
                    EXPECT_EQ(watch.answered(*previous_load, now) ? "send" : "", step.want);
                    break;
                // end_hung words the end once per page load: a second call before the loss gives
                // nothing, shown here as an empty string. After a loss the launcher asked for, the
                // report says the page stopped answering; a crash after end_hung still reports the
                // crash, and the next requested end, at 61000, is worded as an ordinary end.
                case Step::found_hung: EXPECT_EQ(watch.end_hung(step.why).value_or(""), step.want); break;
                case Step::view_unresponsive:
                    // web_view_found(false) asks for a beat at once only when none is owed: a word
                    // at 0 sends, but a word at 3000 after the beat sent at 0 returns nothing and
                    // the four seconds run from 3000, so the check turns hung at 7000. A second
                    // word while already unresponsive keeps the first time.
                    EXPECT_EQ(watch.web_view_found(false, now) ? "send" : "", step.want);
                    break;
                // Reporting the page responsive never asks for a beat.
                case Step::view_responsive: EXPECT_FALSE(watch.web_view_found(true, now)); break;
                case Step::view_check:
                    // The four seconds run from the word, or from the beat sent on an answer while
                    // unresponsive: answers at 3500 and 7400 each resend, so hung comes at 11400,
                    // 7400 plus 4 s. Past its time a process seen stopped or unknown is hung,
                    // while one seen going is left to the heartbeat; before its time even a
                    // stopped one is not.
                    EXPECT_EQ(watch.unresponsive_too_long(now, step.seen) ? "hung" : "answers", step.want);
                    break;
                case Step::crashed:
                case Step::ended_on_request: {
                    // The load is saved before the loss so that later answer_previous steps can
                    // answer for it, and so the loss can be shown to start a new load.
                    previous_load = watch.page_load();
                    // The third argument is true only for an end the launcher asked for; only
                    // then, and only after end_hung, is the report worded as the page having
                    // stopped answering.
                    const auto loss = watch.lost(now, step.kind == Step::crashed ? "it crashed" : "it was ended",
                                                 step.kind == Step::ended_on_request);
                    EXPECT_EQ(loss.report, step.want);
                    // No case in this test reaches three losses within a minute: the last has them
                    // at 0, 200 and 61000 ms, 61 s apart at the ends.
                    EXPECT_FALSE(loss.give_up);
                    EXPECT_NE(watch.page_load(), *previous_load) << "a new page load";
                    break;
                }
            }
        }
    }
}

// Under RULE three losses within a minute give the page up; a loss exactly 60 s after the first
// still counts, one 61 s after does not.
TEST(PageWatch, ThePageIsGivenUpAtTheThirdLossWithinAMinute) {
    struct Case {
        const char* name;
        std::vector<int> losses_at_s;
        int given_up_at = -1;  // the index of the loss that gives the page up
        std::size_t counted = 0;
    };
    // With losses at 0, 30 and 61 s, the one at 0 falls out of the minute before 61, leaving two;
    // adding one at 70 leaves 30, 61 and 70, three within 40 s, so the fourth loss, index 3, gives
    // up with 3 counted. Losses 61 s apart never hold more than two in a minute, and the pairs at
    // 0, 1 and 100, 101 are 99 s apart.
    const Case cases[] = {
        {"three within a minute", {0, 20, 40}, 2, 3},
        {"a minute apart still counts as within it", {0, 30, 60}, 2, 3},
        {"the first one past the minute no longer counts", {0, 30, 61}},
        {"three within a minute after an older one", {0, 30, 61, 70}, 3, 3},
        {"each a little over a minute after the one before", {0, 61, 122, 183, 244}},
        {"two pairs far apart", {0, 1, 100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageWatch watch(RULE);
        for (std::size_t i = 0; i < c.losses_at_s.size(); ++i) {
            SCOPED_TRACE(i);
            // Every loss here is a crash, not an end the launcher asked for.
            const auto loss = watch.lost(at(std::chrono::seconds(c.losses_at_s[i])), "it crashed", false);
            const bool gives_up = static_cast<int>(i) == c.given_up_at;
            EXPECT_EQ(loss.give_up, gives_up);
            // given_up agrees with the loss's own give_up flag after each loss.
            EXPECT_EQ(watch.given_up(), gives_up);
            if (gives_up) {
                EXPECT_EQ(loss.losses, c.counted);
                EXPECT_EQ(loss.report,
                          "The page's web process ended (it crashed), 3 times within a minute: not "
                          "loading the page again");
                // No loss is fed after giving up; the checks below look at the watch in that
                // state.
                break;
            }
            EXPECT_EQ(loss.report, reloaded("it crashed"));
        }
        // Cases that never give up have nothing more to check.
        if (c.given_up_at < 0) continue;
        // A page given up is watched no more: no beat, no end of its own.
        const auto later = at(std::chrono::seconds(c.losses_at_s.back() + 30));
        // Thirty seconds after the loss that gave up, a tick in any state sends no beat.
        EXPECT_EQ(watch.tick(later), PageWatch::Tick::nothing);
        EXPECT_EQ(watch.end_hung(HEARTBEAT), std::nullopt);
    }
}

}  // namespace
}  // namespace halvorn::platform::gtk

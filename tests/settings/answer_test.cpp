/*
 * Tests the JSON answer sent back after an operation: success true, or success false with the
 * failure's text under "error".
 */
#include <gtest/gtest.h>

#include "settings/answer.hpp"

namespace halvorn {
namespace {

TEST(Answer, SuccessOrTheFailureText) {
    const struct {
        Result<> done;
        Json answer;
    } cases[] = {
        {{}, Json{{"success", true}}},
        {fail("Permission denied (os error 13)"),
         Json{{"success", false}, {"error", "Permission denied (os error 13)"}}},
        {fail(""), Json{{"success", false}, {"error", ""}}},
    };
    // An empty failure text is still a failure, and its answer still carries the "error" key.
    for (const auto& c : cases) EXPECT_EQ(answer_of(c.done), c.answer) << c.answer.dump();
    EXPECT_EQ(success_answer(), cases[0].answer);
    EXPECT_EQ(failure_answer("Preset not found."), (Json{{"success", false}, {"error", "Preset not found."}}));
}

}  // namespace
}  // namespace halvorn

#include "platform/random_token.hpp"

#include <gtest/gtest.h>

namespace halvorn::platform {
namespace {

TEST(RandomToken, IsThirtyTwoHexadecimalDigitsAndNewEachTime) {
    auto first = random_token();
    auto second = random_token();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    for (const std::string& token : {*first, *second}) {
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
    // 128 bits from the system: two equal ones mean the source is not used.
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace halvorn::platform

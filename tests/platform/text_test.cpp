/*
 * Tests two helpers. One turns bytes into valid UTF-8 by swapping in a replacement character for
 * what cannot be decoded. The other forms the text for a system error: the system's own message
 * followed by "(os error N)".
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/text.hpp"

namespace halvorn::platform {

TEST(LossyUtf8, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string in, out;
        bool valid;
    };
    // In each invalid case, every rejected byte becomes its own replacement character. So the
    // three-byte surrogate gives three replacements, and the two bytes cut short at the end give
    // two.
    const Case cases[] = {
        {"plain", "plain", true},
        {"caf\xC3\xA9", "caf\xC3\xA9", true},
        {"a\xFFz", "a\xEF\xBF\xBDz", false},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                                  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // a surrogate
        {"end\xE2\x82", "end\xEF\xBF\xBD\xEF\xBF\xBD", false},                            // cut short
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // above U+10FFFF
        {"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    }
}

TEST(OsErrorText, CarriesTheSystemMessageAndNumber) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_text(ETIMEDOUT), "Connection timed out (os error 110)");
    // A std::error_code gives the same form as a raw errno number.
    EXPECT_EQ(os_error_text(std::make_error_code(std::errc::is_a_directory)), "Is a directory (os error 21)");
}

}  // namespace halvorn::platform

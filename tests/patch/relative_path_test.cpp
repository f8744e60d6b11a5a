/*
 * Tests that the two relative-path rules agree on the same texts. append_checked_relative_path
 * works on text alone and appends a forward-slash form. join_relative_path builds a filesystem
 * path under a folder. Both are run on each text. shown_path is tested separately; it cuts only
 * paths longer than PATH_LIMIT, at byte 300 or just before a multi-byte character, and adds "...".
 */
#include "patch/relative_path.hpp"

#include <gtest/gtest.h>

#include "patch/manifest.hpp"

namespace halvorn {
namespace {

// The text-only check must say exactly what the path-building rule says.
TEST(CheckedRelativePath, AgreesWithJoinRelativePath) {
    // longest is exactly PATH_LIMIT bytes (PATH_LIMIT - 2 letters plus "/b"), and too_long is one
    // byte more. They sit on either side of the length limit, and the two rules must agree on
    // both.
    const std::string longest = std::string(PATH_LIMIT - 2, 'a') + "/b";
    const std::string too_long = longest + "c";
    // ":" is refused anywhere, a drive included: "C:x" and "1:x" alike.
    const std::string_view texts[] = {
        longest,
        too_long,
        ".x.3.launcher-temp/y",
        "y\\.x.3.launcher-temp",
        ".x.launcher-temp",
        "a.tre",
        "texture/a b.tre",
        "dir\\sub\\file.iff",
        "mixed/sep\\x",
        "..a/b..",
        "\xC3\xA9t\xC3\xA9.txt",
        "",
        "/etc/passwd",
        "\\\\share\\x",
        "C:x",
        "c:\\windows",
        "..",
        ".",
        "a/../../x",
        "a\\..\\x",
        "./a",
        "a//b",
        "a/",
        "a\\",
        "a/b:c",
        "file.txt:stream",
        "a\tb",
        "a\x7f",
        "a\xC2\x85z",
        "1:x",
        "ab:",
        "a/./b",
        std::string_view("a\0b", 3),
        std::string_view("ok/\0", 4),
        "x/y/z/w.tre",
        "\xC2",
        "a\\b/..",
    };
    // For each text, acceptance must match whether join gave a path. A refused text must leave out
    // untouched. An accepted text is appended after "prefix/", 7 bytes, hence substr(7). It must
    // contain no backslash and must join to the same path.
    const fs::path folder = "/base/client";
    for (const std::string_view text : texts) {
        const auto joined = join_relative_path(folder, text);
        std::string out = "prefix/";
        const bool accepted = append_checked_relative_path(out, text);
        ASSERT_EQ(accepted, joined.has_value()) << "text: " << std::string(text);
        if (!accepted) {
            EXPECT_EQ(out, "prefix/") << "a refused text left something behind";
            continue;
        }
        const std::string checked = out.substr(7);
        EXPECT_EQ(folder / checked, *joined) << "text: " << std::string(text);
        EXPECT_EQ(checked.find('\\'), std::string::npos);
    }
}

// A path of exactly PATH_LIMIT bytes comes back unchanged, and one byte more gives the first 300
// bytes plus "...". In accented, "d/" and 297 letters fill 299 bytes, so a cut at 300 would split
// the first two-byte sequence. The cut backs off to those 299 bytes before the "...".
TEST(ShownPath, OnlyAPathPastTheLimitIsCutAndNeverInsideACharacter) {
    const std::string longest(PATH_LIMIT, 'a');
    std::string accented = "d/" + std::string(297, 'a');  // byte 300 falls inside the first "\xC3\xA9"
    for (int i = 0; i < 2000; ++i) accented += "\xC3\xA9";
    EXPECT_EQ(shown_path(longest), longest);
    EXPECT_EQ(shown_path(longest + "b"), std::string(300, 'a') + "...");
    EXPECT_EQ(shown_path(accented), "d/" + std::string(297, 'a') + "...");
}

}  // namespace
}  // namespace halvorn

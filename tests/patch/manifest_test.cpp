/*
 * Checks two parsing helpers against fixed tables. join_relative_path turns a manifest file name
 * into a path under a folder or refuses it, and parse_manifest reads a JSON manifest into an
 * ordered list of name and size entries. Each parameterised case is named after its first field,
 * so a failure shows which input broke. The manifest table pins down how leniently unusable values
 * are taken, and the error test pins down which inputs fail outright and how the message reads.
 */
#include "patch/manifest.hpp"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

struct JoinCase {
    const char* name;
    const char* text;
    const char* joined;  // relative to the folder; nullptr when refused
};

// Lets GoogleTest show a failing case by its input text in quotes rather than by the raw bytes of
// the struct.
void PrintTo(const JoinCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class JoinRelativePath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRelativePath, AcceptsOnlyPlainPartsInsideTheFolder) {
    const auto& c = GetParam();
    auto joined = join_relative_path("/base/client", c.text);
    if (c.joined == nullptr) {
        // The streamed message is built only when the expectation fails, that is when a value
        // exists, so the dereference is reached only then.
        EXPECT_FALSE(joined.has_value()) << "accepted: " << *joined;
    } else {
        ASSERT_TRUE(joined.has_value());
        // The expectation is built with the path / operator, so a case written with forward
        // slashes, such as dir/sub/file.iff, matches an input given with backslashes.
        EXPECT_EQ(*joined, fs::path("/base/client") / c.joined);
    }
}

// Backslashes count as separators and dots inside a name are plain text. Any . or .. part is
// refused, even where it stays inside as in a\..\x, and so are empty parts, trailing separators,
// colons, drive and share prefixes and control bytes. A part with a number before the
// .launcher-temp ending is refused at any depth, while .ok.bin.launcher-temp without that number
// is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRelativePath,
    ::testing::Values(
        JoinCase{"PlainName", "a.tre", "a.tre"}, JoinCase{"SubFolderAndSpace", "texture/a b.tre", "texture/a b.tre"},
        JoinCase{"Backslashes", "dir\\sub\\file.iff", "dir/sub/file.iff"},
        JoinCase{"MixedSeparators", "mixed/sep\\x", "mixed/sep/x"}, JoinCase{"DotsInsideNames", "..a/b..", "..a/b.."},
        JoinCase{"Utf8Name", "\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"}, JoinCase{"Empty", "", nullptr},
        JoinCase{"Absolute", "/etc/passwd", nullptr}, JoinCase{"NetworkShare", "\\\\share\\x", nullptr},
        JoinCase{"DriveRelative", "C:x", nullptr}, JoinCase{"DriveAbsolute", "c:\\windows", nullptr},
        JoinCase{"Parent", "..", nullptr}, JoinCase{"ParentPastTheFolder", "a/../../x", nullptr},
        JoinCase{"ParentWithBackslashes", "a\\..\\x", nullptr}, JoinCase{"CurrentFolder", "./a", nullptr},
        JoinCase{"EmptyPart", "a//b", nullptr}, JoinCase{"TrailingSlash", "a/", nullptr},
        JoinCase{"TrailingBackslash", "a\\", nullptr}, JoinCase{"ColonInAPart", "a/b:c", nullptr},
        JoinCase{"AlternateStream", "file.txt:stream", nullptr}, JoinCase{"Tab", "a\tb", nullptr},
        JoinCase{"Delete", "a\x7f", nullptr}, JoinCase{"C1Control", "a\xC2\x85z", nullptr},
        // named like the launcher's temporaries, which its clean-up removes
        JoinCase{"InsideALauncherTemporary", ".user.cfg.0.launcher-temp/x", nullptr},
        JoinCase{"ALauncherTemporary", "a/.ok.bin.15.launcher-temp", nullptr},
        JoinCase{"NotQuiteATemporary", ".ok.bin.launcher-temp", ".ok.bin.launcher-temp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinRelativePath, RefusesEmbeddedNul) {
    // The explicit length keeps the NUL and what follows it inside the text; a view built from a
    // plain C string would end at the NUL.
    EXPECT_FALSE(join_relative_path("/base", std::string_view("a\0b", 3)).has_value());
    EXPECT_FALSE(join_relative_path("/base", std::string_view("ok/\0", 4)).has_value());
}

TEST(JoinRelativePath, FolderWithTrailingSeparatorGetsOneSeparator) {
    // Comparing native() checks the exact string, so a doubled separator after /base/ would fail
    // here even though it names the same place.
    EXPECT_EQ(join_relative_path("/base/", "x/y").value().native(), "/base/x/y");
}

struct ManifestCase {
    const char* name;
    const char* body;
    std::vector<ManifestEntry> entries;
};

class ManifestReading : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestReading, TakesEntriesAsTheyStand) {
    auto manifest = parse_manifest(GetParam().body);
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->files, GetParam().entries);
}

// Only a top-level files array yields entries; any other document shape gives an empty list, not
// an error. Order and duplicates are kept and unknown keys are ignored. A size counts only as a
// non-negative integer literal that fits in 64 bits: the largest such value is kept, while one
// more, a float, a string or a missing size becomes 0. An entry that is no object, or lacks a
// string file, still takes its place with an empty name, and where a key repeats the later one
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestReading,
    ::testing::Values(
        ManifestCase{"array_document", R"([{"file":"a","size":1}])", {}},
        ManifestCase{"files_missing", R"({"other":[]})", {}},
        ManifestCase{"files_not_array", R"({"files":{"file":"a"}})", {}},
        ManifestCase{"empty_files", R"({"files":[]})", {}},
        ManifestCase{
            "order_and_duplicates_kept",
            R"({"version":"7","files":[{"file":"b","size":2},{"file":"a","size":18446744073709551615},{"file":"b","size":2}]})",
            {{"b", 2}, {"a", 18446744073709551615ULL}, {"b", 2}}},
        ManifestCase{"unusable_sizes_are_zero",
                     R"({"files":[{"file":"f","size":100.0},{"file":"e","size":1e2},{"file":"n","size":-5},
                                  {"file":"s","size":"100"},{"file":"t","size":true},{"file":"z","size":null},
                                  {"file":"big","size":18446744073709551616},{"file":"m"}]})",
                     {{"f", 0}, {"e", 0}, {"n", 0}, {"s", 0}, {"t", 0}, {"z", 0}, {"big", 0}, {"m", 0}}},
        ManifestCase{"unusable_files_are_empty",
                     R"({"files":[{"size":3},{"file":7,"size":4},"x.tre",null,[1],{"file":"ok","size":5,"md5":"x"}]})",
                     {{"", 3}, {"", 4}, {"", 0}, {"", 0}, {"", 0}, {"ok", 5}}},
        ManifestCase{"trailing_json_white_space", "{\"files\":[{\"file\":\"a\",\"size\":1}]} \t\r\n ", {{"a", 1}}},
        ManifestCase{
            "later_files_key_wins", R"({"files":[{"file":"a"}],"x":1,"files":[{"file":"b","size":2}]})", {{"b", 2}}},
        ManifestCase{"later_files_that_is_no_array_wins", R"({"files":[{"file":"a"}],"files":5})", {}},
        ManifestCase{"later_entry_keys_win",
                     R"({"files":[{"file":"a","size":1,"file":7,"size":"x"},
                                                         {"size":1,"file":"b","size":9}]})",
                     {{"", 0}, {"b", 9}}},
        ManifestCase{"nested_look_alikes_are_not_entries",
                     R"({"other":{"files":[{"file":"z","size":1}]},
                         "files":[{"file":{"file":"x"},"size":[1],"more":{"files":[{"file":"y"}]}},[{"file":"w"}]]})",
                     {{"", 0}, {"", 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReading, InvalidJsonIsAnErrorWithTheReadersDescription) {
    using namespace std::string_literals;
    // Builds a files array nested to a given depth, counting the outer object as one level:
    // nested(3) is {"files":[[]]}, three levels.
    const auto nested = [](std::size_t depth) {
        return "{\"files\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    // The NUL cases use the s suffix so the byte stays in the string. In the first, the
    // twelve-character object ends and the NUL is the 13th byte; after a newline it is the 14th.
    const std::pair<std::string, std::string> cases[] = {
        // body, part of the error
        {"", "parse error"},
        {"<html>404</html>", "parse error"},
        {R"({"files":[)", "parse error"},
        {R"({"files":[]} x)", "expected end of input"},
        {R"({"files":[]}{"files":[]})", "expected end of input"},
        // A NUL byte is no end of the text: what a zero-padded file would hold.
        {"{\"files\":[]}\0"s, "parse error at byte 13: syntax error after the value - unexpected NUL byte"},
        {"{\"files\":[]}\n\0\0\0"s, "parse error at byte 14"},
        {"\0{\"files\":[]}"s, "parse error"},
        {"{\"files\":[{\"file\":\"a\0b\"}]}"s, "parse error"},
        {nested(65), "nesting deeper than 64 levels"},
        {std::string(1 << 20, '['), "nesting deeper than 64 levels"},
        {[] {
             // Opens an array and then repeats an unclosed files key until the body reaches 1 MiB,
             // so the depth limit must be what stops the reader.
             std::string body = "[";
             while (body.size() < (1 << 20)) body += R"({"files":)";
             return body;
         }(),
         "nesting deeper than 64 levels"},
    };
    for (const auto& [body, error] : cases) {
        // Only the first 40 bytes are traced, keeping the megabyte bodies out of the failure
        // output.
        SCOPED_TRACE(body.substr(0, 40));
        auto manifest = parse_manifest(body);
        ASSERT_FALSE(manifest.has_value());
        EXPECT_NE(manifest.error().find(error), std::string::npos) << manifest.error();
        // The message must carry the reader's description without the library's exception prefix.
        EXPECT_EQ(manifest.error().find("[json.exception"), std::string::npos) << manifest.error();
    }
    // 64 levels are still a manifest.
    const auto deepest = parse_manifest(nested(64));
    ASSERT_TRUE(deepest) << deepest.error();
    // nested(64) makes files a one-element array whose element is itself an array; like any
    // non-object entry, it gives one empty entry.
    EXPECT_EQ(deepest->files, std::vector<ManifestEntry>{ManifestEntry{}});
}

}  // namespace
}  // namespace halvorn

#include "patch/manifest.hpp"

#include <gtest/gtest.h>

namespace halvorn {
namespace {

struct JoinCase {
    const char* text;
    const char* joined;  // relative to the folder; nullptr when refused
};

class JoinRelativePath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRelativePath, AcceptsOnlyPlainPartsInsideTheFolder) {
    const auto& c = GetParam();
    auto joined = join_relative_path("/base/client", c.text);
    if (c.joined == nullptr) {
        EXPECT_FALSE(joined.has_value()) << "accepted: " << *joined;
    } else {
        ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(*joined, fs::path("/base/client") / c.joined);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRelativePath,
    ::testing::Values(JoinCase{"a.tre", "a.tre"}, JoinCase{"texture/a b.tre", "texture/a b.tre"},
                      JoinCase{"dir\\sub\\file.iff", "dir/sub/file.iff"}, JoinCase{"mixed/sep\\x", "mixed/sep/x"},
                      JoinCase{"..a/b..", "..a/b.."}, JoinCase{"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
                      JoinCase{"", nullptr}, JoinCase{"/etc/passwd", nullptr}, JoinCase{"\\\\share\\x", nullptr},
                      JoinCase{"C:x", nullptr}, JoinCase{"c:\\windows", nullptr}, JoinCase{"..", nullptr},
                      JoinCase{"a/../../x", nullptr}, JoinCase{"a\\..\\x", nullptr}, JoinCase{"./a", nullptr},
                      JoinCase{"a//b", nullptr}, JoinCase{"a/", nullptr}, JoinCase{"a\\", nullptr},
                      JoinCase{"a/b:c", nullptr}, JoinCase{"file.txt:stream", nullptr},
                      JoinCase{"a\tb", nullptr}, JoinCase{"a\x7f", nullptr}, JoinCase{"a\xC2\x85z", nullptr}));

TEST(JoinRelativePath, RefusesEmbeddedNul) {
    EXPECT_FALSE(join_relative_path("/base", std::string_view("a\0b", 3)).has_value());
    EXPECT_FALSE(join_relative_path("/base", std::string_view("ok/\0", 4)).has_value());
}

TEST(JoinRelativePath, FolderWithTrailingSeparatorGetsOneSeparator) {
    EXPECT_EQ(join_relative_path("/base/", "x/y")->native(), "/base/x/y");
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

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestReading,
    ::testing::Values(
        ManifestCase{"array_document", R"([{"file":"a","size":1}])", {}},
        ManifestCase{"files_missing", R"({"other":[]})", {}},
        ManifestCase{"files_not_array", R"({"files":{"file":"a"}})", {}},
        ManifestCase{"empty_files", R"({"files":[]})", {}},
        ManifestCase{"order_and_duplicates_kept",
                     R"({"version":"7","files":[{"file":"b","size":2},{"file":"a","size":18446744073709551615},{"file":"b","size":2}]})",
                     {{"b", 2}, {"a", 18446744073709551615ULL}, {"b", 2}}},
        ManifestCase{"unusable_sizes_are_zero",
                     R"({"files":[{"file":"f","size":100.0},{"file":"e","size":1e2},{"file":"n","size":-5},
                                  {"file":"s","size":"100"},{"file":"t","size":true},{"file":"z","size":null},
                                  {"file":"big","size":18446744073709551616},{"file":"m"}]})",
                     {{"f", 0}, {"e", 0}, {"n", 0}, {"s", 0}, {"t", 0}, {"z", 0}, {"big", 0}, {"m", 0}}},
        ManifestCase{"unusable_files_are_empty",
                     R"({"files":[{"size":3},{"file":7,"size":4},"x.tre",null,[1],{"file":"ok","size":5,"md5":"x"}]})",
                     {{"", 3}, {"", 4}, {"", 0}, {"", 0}, {"", 0}, {"ok", 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestReading, InvalidJsonIsAnErrorWithTheReadersDescription) {
    for (const char* body : {"", "<html>404</html>", R"({"files":[)"}) {
        auto manifest = parse_manifest(body);
        ASSERT_FALSE(manifest.has_value()) << body;
        EXPECT_NE(manifest.error().find("parse error"), std::string::npos) << manifest.error();
        EXPECT_EQ(manifest.error().find("[json.exception"), std::string::npos) << manifest.error();
    }
}

}  // namespace
}  // namespace halvorn

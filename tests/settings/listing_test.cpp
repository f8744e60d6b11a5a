/*
 * Tests the folder-listing helpers and the profile copy built on them. list_subdirectories and
 * list_files keep only real folders or real files, dropping symlinks, pipes and the launcher's
 * temporaries. parse_character_id reads the digits before the first underscore. copy_profile_files
 * merges a folder's plain, non-character files into a target. The texts overloads reduce a listing
 * to its display strings so each check compares names only, and the FolderNames one also expects
 * the listing to have finished unbroken. Failures are compared with the system's own error text
 * and number.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/listing.hpp"
#include "support/denied_listing.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace stdfs = std::filesystem;

// Keeps each entry's text in listing order; reserving first avoids regrowth for the 400-name
// folder below.
std::vector<std::string> texts(const std::vector<ListedName>& listed) {
    std::vector<std::string> out;
    out.reserve(listed.size());
    for (const auto& n : listed) out.push_back(n.text);
    return out;
}
// Reads the Result through operator*, so callers pass a listing that succeeded.
std::vector<std::string> texts(const Result<std::vector<ListedName>>& listed) { return texts(*listed); }
// A whole listing's names; one that broke fails the caller's check.
std::vector<std::string> texts(const Result<FolderNames>& listed) {
    // broken holds the system's error text when the read stopped part-way; streaming it puts that
    // text in the failure message.
    EXPECT_FALSE(listed->broken) << *listed->broken;
    return texts(listed->names);
}

// Both links point at real targets yet are dropped, so only "elsewhere" and "sub" count as folders
// and only "file" counts as a file; the pipe and the temporary appear in neither.
TEST(Listings, KeepOnlyTheirKindAndSkipLinksAndPipes) {
    TempDir d;
    write_file(d / "file", "x");
    stdfs::create_directories(d / "sub");
    stdfs::create_directories(d / "elsewhere");
    stdfs::create_directory_symlink(d / "elsewhere", d / "link-to-folder");
    stdfs::create_symlink(d / "file", d / "link-to-file");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    write_file(d / ".file.0.launcher-temp", "half");  // the launcher's own temporary
    auto folders = texts(list_subdirectories(d.path()));
    // Sorted because listing order is the system's, not alphabetical.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"elsewhere", "sub"}));
    EXPECT_EQ(texts(list_files(d.path())), std::vector<std::string>{"file"});
}

// "up" links back to the folder itself, so "only-links" lists nothing of either kind; a missing
// path or a plain file fails with the errno text rather than giving an empty list.
TEST(Listings, EmptyOrLinkOnlyIsEmptyAndMissingIsAFailure) {
    TempDir d;
    stdfs::create_directories(d / "only-links");
    stdfs::create_directory_symlink(d.path(), d / "only-links" / "up");
    // list_files answers FolderNames with names and broken, while list_subdirectories answers a
    // plain vector, hence the different access.
    EXPECT_TRUE(list_files(d / "only-links")->names.empty());
    EXPECT_TRUE(list_subdirectories(d / "only-links")->empty());
    EXPECT_EQ(list_files(d / "missing").error(), "No such file or directory (os error 2)");
    write_file(d / "plain", "");
    EXPECT_EQ(list_subdirectories(d / "plain").error(), "Not a directory (os error 20)");
    EXPECT_EQ(list_files(d / "plain").error(), "Not a directory (os error 20)");
}

// Two listings of an unchanged folder come in the same order, and a name that isn't valid UTF-8
// shows its bad byte as U+FFFD in text.
TEST(Listings, OrderIsTheSystemsAndNamesBecomeText) {
    TempDir d;
    for (const char* name : {"b", "a", "c", "Z", "bad\xFFname"}) write_file(d / name, "");
    auto first = list_files(d.path());
    auto second = list_files(d.path());
    EXPECT_EQ(texts(first), texts(second));
    bool found = false;
    for (const auto& n : first->names)
        if (n.text == "bad\xEF\xBF\xBDname") {
            found = true;
            // name keeps the raw bytes, so the entry can still be opened on disk.
            EXPECT_EQ(n.name.native(), "bad\xFFname");
        }
    EXPECT_TRUE(found);
}

// A listing the system breaks part-way gives the names of the reads before
// the break, in order, and the break itself.
TEST(Listings, ABreakPartWayGivesTheNamesGatheredBeforeIt) {
    TempDir d;
    // 400 long names make the folder too big for one system read, which the check that gathered is
    // shorter than all depends on.
    test::write_long_named_files(d.path(), 400);
    const auto whole = list_files(d.path());
    ASSERT_TRUE(whole.has_value());
    const std::vector<std::string> all = texts(whole);
    ASSERT_EQ(all.size(), 400u);

    // Once armed, a later read of this folder fails with EPERM; armed() false means setup failed,
    // with the reason in error().
    test::DeniedListing denied(d.path());
    ASSERT_TRUE(denied.armed()) << denied.error();
    const auto broken = list_files(d.path());
    // A break part-way still gives a value: the error goes in broken, not in error().
    ASSERT_TRUE(broken.has_value()) << broken.error();
    EXPECT_EQ(broken->broken, "Operation not permitted (os error 1)");
    const std::vector<std::string> gathered = texts(broken->names);
    ASSERT_GT(gathered.size(), 0u);
    ASSERT_LT(gathered.size(), all.size()) << "the first read held the whole folder";
    // gathered must be a prefix of the whole listing, in the same order with nothing skipped.
    EXPECT_EQ(gathered,
              std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(gathered.size())));
    // Exactly one read was refused, so the listing stops at its first failure instead of reading
    // on.
    EXPECT_EQ(denied.denied(), 1);
}

// Only ASCII digits count, at least one must come before an underscore, and the first underscore
// ends the id, so "12_34_x" gives "12" and "123" with no underscore gives nothing.
TEST(ParseCharacterId, DigitsBeforeTheFirstUnderscore) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"12345_keymap", "12345"}, {"12345_", "12345"},   {"0_x", "0"},
        {"12_34_x", "12"},         {"_12", std::nullopt}, {"1a_x", std::nullopt},
        {"1 2_x", std::nullopt},   {"123", std::nullopt}, {"\xEF\xBC\x91_x", std::nullopt},  // a full-width digit one
        {"", std::nullopt},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(parse_character_id(name), id) << name;
}

// Three files count as copied: b, the read-only c and the oddly named file. 100_a is a character
// file, and d, 7_dir, the link, the pipe and the temporary are no plain files. The target's b is
// overwritten and e is kept.
TEST(CopyProfileFiles, CopiesPlainFilesOnlyAndMergesIntoTheTarget) {
    TempDir d;
    write_file(d / "src" / "100_a", "id");
    write_file(d / "src" / "b", "new b");
    write_file(d / "src" / "c", "c");
    write_file(d / "src" / "bad\xFF", "odd");
    write_file(d / "src" / "d" / "inner", "");
    write_file(d / "src" / "7_dir" / "inner", "");
    stdfs::create_symlink(d / "src" / "c", d / "src" / "link");
    ASSERT_EQ(::mkfifo((d / "src" / "pipe").c_str(), 0600), 0);
    write_file(d / "src" / ".b.3.launcher-temp", "half");
    ::chmod((d / "src" / "c").c_str(), 0444);
    write_file(d / "dst" / "b", "old b");
    write_file(d / "dst" / "e", "e");

    auto copied = copy_profile_files(d / "src", d / "dst");
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(*copied, 3u);
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(d / "dst")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The bad byte in the source name becomes U+FFFD in the copied file's name.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "bad\xEF\xBF\xBD", "c", "e"}));
    EXPECT_EQ(read_file(d / "dst" / "b"), "new b");
    EXPECT_EQ(read_file(d / "dst" / "bad\xEF\xBF\xBD"), "odd");
    EXPECT_EQ(read_file(d / "dst" / "e"), "e");
}

// A source with only character files copies 0 and never needs the target, so a missing target
// passes there; a missing source, or a real file to copy into a missing target, fails with ENOENT.
TEST(CopyProfileFiles, Failures) {
    TempDir d;
    stdfs::create_directories(d / "only-ids");
    write_file(d / "only-ids" / "5_x", "");
    EXPECT_EQ(copy_profile_files(d / "only-ids", d / "missing").value(), 0u);
    EXPECT_EQ(copy_profile_files(d / "missing", d / "only-ids").error(), "No such file or directory (os error 2)");
    write_file(d / "one" / "keys", "k");
    EXPECT_EQ(copy_profile_files(d / "one", d / "missing").error(), "No such file or directory (os error 2)");
    // Onto itself: refused, the file keeps its content.
    EXPECT_EQ(copy_profile_files(d / "one", d / "one").error(), "File exists (os error 17)");
    // The refusal comes before any write, so the file keeps its content.
    EXPECT_EQ(read_file(d / "one" / "keys"), "k");
    // A non-empty folder in the target where a file should go.
    write_file(d / "blocked" / "keys" / "x", "");
    EXPECT_FALSE(copy_profile_files(d / "one", d / "blocked").has_value());
    // The failed copy leaves the blocking folder in place; its error text depends on the system
    // and is not checked.
    EXPECT_TRUE(stdfs::is_directory(d / "blocked" / "keys"));
}

}  // namespace
}  // namespace halvorn

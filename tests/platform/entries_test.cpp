/*
 * Checks the platform file helpers against real entries made in a fresh temporary folder per test:
 * classifying an entry with or without following links, listing a folder, removing a tree without
 * following links out of it, adopting a descriptor into a directory stream and reading it to its
 * end or its failure, and writing, copying and reading whole files. Failures are compared by their
 * full text, the system's message with the error number in parentheses, so any change to which
 * call fails first, or to its wording, shows here. The special-node and link-chain helpers build
 * the pipes, devices and chains the replacement tests use.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <set>
#include <stdexcept>

#include "platform/entries.hpp"
#include "platform/whole_file.hpp"
#include "support/special_nodes.hpp"
#include "support/temp_dir.hpp"

namespace halvorn::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace stdfs = std::filesystem;

// Counts every entry of dir, subfolders and links included; directory_iterator never yields "." or
// "..", so a folder holding only one file gives 1, which is how the tests prove no temporary file
// stayed behind.
std::size_t entry_count(const stdfs::path& dir) {
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir), {}));
}

TEST(EntryKind, LinksFoldersRegularFilesAndNothingElse) {
    TempDir d;
    write_file(d / "file", "");
    stdfs::create_directories(d / "folder");
    stdfs::create_symlink(d / "folder", d / "folder-link");
    stdfs::create_symlink(d / "missing", d / "dangling");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    // entry_kind does not follow links: both the link to a folder and the dangling link are link.
    // Anything that is not a link, folder or regular file, like the pipe, falls to none, the same
    // answer as for a path that does not exist.
    const std::pair<const char*, EntryKind> cases[] = {
        {"file", EntryKind::regular},  {"folder", EntryKind::folder}, {"folder-link", EntryKind::link},
        {"dangling", EntryKind::link}, {"pipe", EntryKind::none},     {"missing", EntryKind::none},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(entry_kind(d / name), kind) << name;
    // /dev/null is a character device, so it too gives none rather than regular.
    EXPECT_EQ(entry_kind("/dev/null"), EntryKind::none);
    // entry_exists differs from entry_kind: the pipe exists though its kind is none, and the
    // dangling link does not exist though its kind is link, so existence is judged at the end of
    // any links.
    EXPECT_TRUE(entry_exists(d / "pipe"));
    EXPECT_FALSE(entry_exists(d / "dangling"));
    // is_folder, unlike entry_kind, follows the link to the folder.
    EXPECT_TRUE(is_folder(d / "folder-link"));
    EXPECT_FALSE(is_folder(d / "file"));

    std::map<std::string, EntryKind> listed;
    // The listing gives each name once with its kind judged as entry_kind judges it, without
    // following links, and leaves out "." and ".."; the exact map below also shows that "missing",
    // never created, is absent.
    auto listing = FolderListing::open(d.path());
    ASSERT_TRUE(listing.has_value());
    while (auto entry = listing->next()) listed[(*entry)->name.string()] = (*entry)->kind;
    EXPECT_EQ(listed, (std::map<std::string, EntryKind>{{"file", EntryKind::regular},
                                                        {"folder", EntryKind::folder},
                                                        {"folder-link", EntryKind::link},
                                                        {"dangling", EntryKind::link},
                                                        {"pipe", EntryKind::none}}));
}

TEST(RemoveFolderTree, RemovesLinksAsLinksAndRefusesWhatIsNotAFolder) {
    TempDir d;
    write_file(d / "keep" / "precious", "keep");
    write_file(d / "tree" / "a" / "b" / "file", "");
    // A link to a folder outside the tree sits deep inside it, and a link to a file outside sits
    // at the tree's top; both must be removed as links, so what they point to survives, as the
    // check on keep/precious proves.
    stdfs::create_directory_symlink(d / "keep", d / "tree" / "a" / "link");
    stdfs::create_symlink(d / "keep" / "precious", d / "tree" / "file-link");
    ASSERT_TRUE(remove_folder_tree(d / "tree").has_value());
    EXPECT_FALSE(stdfs::exists(d / "tree"));
    EXPECT_EQ(read_file(d / "keep" / "precious"), "keep");

    // Asked to remove a link to a folder, the call refuses with the same error as for a regular
    // file instead of following it, and the linked folder keeps its contents.
    stdfs::create_directory_symlink(d / "keep", d / "link");
    EXPECT_EQ(remove_folder_tree(d / "link").error(), "Not a directory (os error 20)");
    EXPECT_EQ(remove_folder_tree(d / "keep" / "precious").error(), "Not a directory (os error 20)");
    EXPECT_EQ(remove_folder_tree(d / "missing").error(), "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(d / "keep" / "precious"), "keep");
}

// The listing owns the descriptor it was given, even when it could not be made.
TEST(DirStream, ListsAnAdoptedFolderAndClosesWhatItCannotList) {
    TempDir d;
    write_file(d / "file", "");
    auto folder = Fd::open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder);
    // The raw number is kept because the Fd is moved away below, and is used afterwards to see
    // whether the descriptor is still open.
    const int folder_fd = folder->get();
    {
        auto listing = DirStream::adopt(std::move(*folder));
        ASSERT_TRUE(listing) << listing.error();
        // The stream reads through the very descriptor it adopted, not a duplicate of it.
        EXPECT_EQ(::dirfd(listing->get()), folder_fd);
        std::size_t names = 0;
        while (::readdir(listing->get())) ++names;
        EXPECT_EQ(names, 3u);  // ".", ".." and the file
    }
    // fcntl with F_GETFD fails with -1 on a descriptor that is not open, so this proves that
    // leaving the scope closed it.
    EXPECT_EQ(::fcntl(folder_fd, F_GETFD), -1) << "the listing closed the folder";

    auto file = Fd::open((d / "file").c_str(), O_RDONLY);
    ASSERT_TRUE(file);
    const int file_fd = file->get();
    // Adopting a regular file fails, yet the descriptor was handed over all the same, so the
    // failure itself must close it.
    auto refused = DirStream::adopt(std::move(*file));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
    EXPECT_EQ(::fcntl(file_fd, F_GETFD), -1) << "a descriptor that could not be listed is closed all the same";
    EXPECT_EQ(DirStream::open((d / "missing").c_str()).error(), "No such file or directory (os error 2)");
}

// A listing that breaks is told from its end, and once: the names read before
// the break, then the system's failure text, then the end for good.
TEST(DirStream, NextReportsABrokenListingOnceAfterTheNamesBeforeIt) {
    TempDir whole, many;
    write_file(whole / "a", "");
    write_file(whole / "b", "");
    // Long names, so that the stream reads the folder in several batches.
    std::set<std::string> long_names;
    for (int i = 0; i < 1000; ++i) {
        // Each name is 200 'n' characters followed by the index, for instance the n's then "42",
        // so all 1000 names are distinct and long_names ends with exactly 1000 members.
        const std::string name = std::string(200, 'n') + std::to_string(i);
        long_names.insert(name);
        write_file(many / name, "");
    }
    struct Case {
        std::string name;
        std::function<DirStream()> open;
        std::function<void(DirStream&)> after_first;  // between the first name and the rest
        std::set<std::string> all;                    // every name the folder holds
        std::string error;                            // "" for a listing to its end
    };
    // Turns a failed open into an exception carrying the system's text, since the open functions
    // in Case must return a DirStream itself; a thrown error ends the test as a failure.
    const auto opened = [](const stdfs::path& folder) {
        auto stream = DirStream::open(folder.c_str());
        if (!stream) throw std::runtime_error(stream.error());
        return std::move(*stream);
    };
    // The descriptor under the stream now names a file, as a folder swapped
    // away beneath a listing would.
    const auto no_longer_a_folder = [](DirStream& stream) {
        const Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        // dup2 puts /dev/null in place under the stream's own descriptor number, so the stream
        // object is unchanged yet its next read of the folder fails; the null Fd closes only its
        // own copy when the lambda ends. ASSERT_EQ is usable here because the lambda returns void.
        ASSERT_EQ(::dup2(null.get(), ::dirfd(stream.get())), ::dirfd(stream.get()));
    };
    // In "broken before the first name" the descriptor is swapped before any read, so no name may
    // come and all is empty; in "broken after the first batch" the swap follows the first name, so
    // names already read in that batch still come before the failure.
    const Case cases[] = {
        {"whole", [&] { return opened(whole.path()); }, {}, {"a", "b"}, ""},
        {"long names, whole", [&] { return opened(many.path()); }, {}, long_names, ""},
        {"broken before the first name",
         [&] {
             DirStream stream = opened(whole.path());
             no_longer_a_folder(stream);
             return stream;
         },
         {},
         {},
         "Not a directory (os error 20)"},
        {"broken after the first batch", [&] { return opened(many.path()); }, no_longer_a_folder, long_names,
         "Not a directory (os error 20)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirStream stream = c.open();
        std::set<std::string> names;
        std::string error;
        // next gives an error for a broken listing, a null entry at the end, and otherwise a name;
        // the loop records the error text and stops at either.
        for (;;) {
            auto entry = stream.next();
            if (!entry) {
                error = entry.error();
                break;
            }
            if (!*entry) break;
            EXPECT_TRUE(names.insert((*entry)->d_name).second) << (*entry)->d_name;
            // Runs after_first exactly once, right after the first distinct name is added.
            if (names.size() == 1 && c.after_first) c.after_first(stream);
        }
        EXPECT_EQ(error, c.error);
        // The stream never hands back "." or "..".
        EXPECT_EQ(names.count("."), 0u);
        EXPECT_EQ(names.count(".."), 0u);
        for (const auto& name : names) EXPECT_EQ(c.all.count(name), 1u) << name;
        if (c.error.empty()) {
            EXPECT_EQ(names, c.all);
        } else if (!c.all.empty()) {
            // A break after the first batch must keep at least the first name and come before the
            // last one, so with 1000 names the count lies from 1 to 999.
            EXPECT_GE(names.size(), 1u) << "the names read before the break are kept";
            EXPECT_LT(names.size(), c.all.size()) << "the break came after the whole folder";
        }
        // After an end or a break, two further calls must each give a clean end: the failure is
        // reported once and never again as an error.
        for (int again = 0; again < 2; ++again) {
            auto later = stream.next();
            ASSERT_TRUE(later) << "a second report of the same break: " << later.error();
            EXPECT_EQ(*later, nullptr) << "the listing goes on after its " << (c.error.empty() ? "end" : "break");
        }
    }
}

TEST(ReplaceFileAtomically, WritesWholeFilesAndKeepsTheModeOfTheOldOne) {
    TempDir d;
    // The first write creates the file where nothing stood; the second must replace it.
    ASSERT_TRUE(replace_file_atomically(d / "new", "first").has_value());
    EXPECT_EQ(read_file(d / "new"), "first");
    ::chmod((d / "new").c_str(), 0640);
    // The old file was set to 0640 above, so the replacement must carry that mode over rather than
    // take a default of its own.
    ASSERT_TRUE(replace_file_atomically(d / "new", "second").has_value());
    EXPECT_EQ(read_file(d / "new"), "second");
    struct stat st {};
    ::stat((d / "new").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the target remains, so no temporary file was left beside it.
    EXPECT_EQ(entry_count(d.path()), 1u);
}

TEST(ReplaceFileAtomically, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    TempDir d;
    write_file(d / "target", "old content");
    // The file-size limit makes the write itself fail part-way.
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // With SIGXFSZ ignored, a write past the file-size limit fails with an error instead of ending
    // the process, which is what lets the failure text be checked.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Four bytes is shorter than the 26-byte new content, so writing it fails part-way.
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto written = replace_file_atomically(d / "target", "new content that is longer");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and handler are both restored before any ASSERT, since a failing ASSERT returns at
    // once and would leave them in place for the tests that follow.
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(d / "target"), "old content");
    // Only the target remains: nothing partly written was left behind.
    EXPECT_EQ(entry_count(d.path()), 1u);

    write_file(d / "dir" / "inside", "");
    // A folder as target is refused and stays a folder.
    EXPECT_FALSE(replace_file_atomically(d / "dir", "x").has_value());
    EXPECT_TRUE(stdfs::is_directory(d / "dir"));
    // Two entries, target and dir: no temporary here either.
    EXPECT_EQ(entry_count(d.path()), 2u);
    EXPECT_EQ(replace_file_atomically(d / "missing" / "f", "x").error(), "No such file or directory (os error 2)");
}

// A pipe, socket, device or folder, named itself or at the end of a chain of
// links, stays the very node it was, and no temporary is left in either folder.
TEST(ReplaceFileAtomically, NeverReplacesWhatIsNotARegularFileItselfOrAtTheEndOfLinks) {
    // Each special node is tried both named directly and at the end of two links; a fresh TempDir
    // per pass keeps the passes apart.
    for (const test::NodeCase& node : test::NODE_CASES) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(node.name) + (linked ? " at the end of two links" : " itself"));
            TempDir d;
            const stdfs::path at = d / "nodes" / "settings.json";
            test::make_node(node.kind, at);
            stdfs::create_directories(d / "links");
            const stdfs::path target = linked ? d / "links" / "settings.json" : at;
            // As the checks below show, the chain makes target a link to settings.json.hop beside
            // it, which links on to the node in nodes.
            if (linked) test::link_chain(target, at);
            // The node's identity is taken before the write so that a node swapped for a new one
            // of the same name is caught, not only a changed name list.
            const test::NodeIdentity before = test::identity_of(at);
            const std::set<std::string> nodes = test::names_in(d / "nodes"), links = test::names_in(d / "links");

            auto written = replace_file_atomically(target, "{}");
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), node.write_error);
            EXPECT_EQ(test::identity_of(at), before);
            EXPECT_EQ(test::names_in(d / "nodes"), nodes);
            EXPECT_EQ(test::names_in(d / "links"), links);
            if (linked) {
                // The first link still points at the same next hop, so the chain was not
                // rewritten.
                EXPECT_EQ(stdfs::read_symlink(target), "settings.json.hop");
            }
        }
    }
}

TEST(ReplaceFileAtomically, AChainOfLinksToAFileOrToNothingYetStaysAndItsEndIsWritten) {
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "a file" : "nothing yet");
        TempDir d;
        const stdfs::path end = d / "synced" / "settings.json";
        stdfs::create_directories(end.parent_path());
        if (existing) write_file(end, "old");
        test::link_chain(d / "settings.json", end);
        // Writing through the chain must replace the file at its end, or create it there when
        // missing, while both links stay links.
        ASSERT_TRUE(replace_file_atomically(d / "settings.json", "new").has_value());
        EXPECT_EQ(read_file(end), "new");
        EXPECT_TRUE(stdfs::is_symlink(d / "settings.json"));
        EXPECT_TRUE(stdfs::is_symlink(d / "settings.json.hop"));
        // No temporary is left in the folder of the end, nor in the folder holding the links.
        EXPECT_EQ(test::names_in(d / "synced"), std::set<std::string>{"settings.json"});
        EXPECT_EQ(test::names_in(d.path()), (std::set<std::string>{"settings.json", "settings.json.hop", "synced"}));
    }
}

TEST(CopyFileReplacing, NeverOntoTheSourceItself) {
    TempDir d;
    write_file(d / "src", "content");
    stdfs::create_hard_link(d / "src", d / "hard");
    stdfs::create_symlink(d / "src", d / "soft");
    // The target names the source itself, a hard link to the same file, and a symbolic link to it;
    // each is refused with the file-exists error and the source keeps its content.
    for (const char* same : {"src", "hard", "soft"}) {
        EXPECT_EQ(copy_file_replacing(d / "src", d / same).error(), "File exists (os error 17)") << same;
        EXPECT_EQ(read_file(d / "src"), "content");
    }
    ::chmod((d / "src").c_str(), 0751);
    // The copy takes the 0751 mode of its source, as the check below shows.
    ASSERT_TRUE(copy_file_replacing(d / "src", d / "copy").has_value());
    EXPECT_EQ(read_file(d / "copy"), "content");
    struct stat st {};
    ::stat((d / "copy").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0751u);
    EXPECT_EQ(copy_file_replacing(d / "missing", d / "x").error(), "No such file or directory (os error 2)");
    // A folder as source is refused.
    EXPECT_EQ(copy_file_replacing(d.path(), d / "x").error(), "Is a directory (os error 21)");
}

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
    TempDir d;
    // The content holds a NUL byte in the middle, so a read that stopped at the first NUL would
    // give "a" only.
    write_file(d / "f", std::string("a\0b", 3));
    EXPECT_EQ(read_whole_file(d / "f").value(), std::string("a\0b", 3));
    EXPECT_EQ(read_whole_file(d.path()).error(), "Is a directory (os error 21)");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    // The fifo has no writer, and a blocking open for reading would wait for one, so the test
    // would hang here rather than fail if the call waited.
    EXPECT_FALSE(read_whole_file(d / "pipe").has_value());  // and it does not block
}

}  // namespace
}  // namespace halvorn::platform

#include "platform/temp_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.hpp"
#include "support/held_lock.hpp"
#include "support/temp_dir.hpp"

namespace halvorn::platform {
namespace {

using test::HeldLock;
using test::read_file;
using test::TempDir;
using test::write_file;
namespace stdfs = std::filesystem;

std::set<std::string> names_in(const stdfs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(TempNames, AreTheTargetsOwnAndRecognisable) {
    EXPECT_EQ(temp_path_for("a.tre", 0), stdfs::path(".a.tre.0.launcher-temp"));
    EXPECT_EQ(temp_path_for("dir/b.c.d", 15), stdfs::path("dir/.b.c.d.15.launcher-temp"));
    EXPECT_EQ(temp_path_for("/x/launcher-config.json", 2), stdfs::path("/x/.launcher-config.json.2.launcher-temp"));
    const std::pair<const char*, bool> cases[] = {
        {".a.tre.0.launcher-temp", true},
        {"..hidden.12.launcher-temp", true},
        {".a.download.7.launcher-temp", true},
        {"a.download", false},  // what a client file may well be called
        {".launcher-config.json.AbC123", false},
        {"a.tre.0.launcher-temp", false},  // no leading dot
        {".a.tre.launcher-temp", false},   // no number
        {".a.tre.x1.launcher-temp", false},
        {"..0.launcher-temp", false},  // no target name
        {".a.tre.0.launcher-temp.bak", false},
        {".launcher-temp", false},
        {"..launcher-temp", false},  // the dot is the suffix's own
    };
    for (const auto& [name, ours] : cases) EXPECT_EQ(is_temp_name(name), ours) << name;
}

TEST(TempFile, CommitReplacesTheTargetAndAbandonRemovesTheTemporary) {
    TempDir d;
    write_file(d / "t", "old");
    {
        auto temp = TempFile::create_beside(d / "t", 0640);
        ASSERT_TRUE(temp) << temp.error();
        EXPECT_EQ(temp->path(), d / ".t.0.launcher-temp");
        ASSERT_TRUE(temp->write_all("new"));
        EXPECT_EQ(read_file(d / "t"), "old");
        ASSERT_TRUE(temp->commit(d / "t", true));
    }
    EXPECT_EQ(read_file(d / "t"), "new");
    struct stat st {};
    ::stat((d / "t").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        auto temp = TempFile::create_beside(d / "t");
        ASSERT_TRUE(temp);
        ASSERT_TRUE(temp->write_all("half"));
    }
    EXPECT_EQ(names_in(d.path()), std::set<std::string>{"t"});
    EXPECT_EQ(read_file(d / "t"), "new");
}

// At the process's end the live temporaries go; a rename that came first
// keeps its target, and nothing is created, written or renamed after it.
TEST(TempFile, TheExitRemovesLiveTemporariesAndRefusesEverythingAfter) {
    TempDir d;
    write_file(d / "half.tre", "old");
    write_file(d / "whole.tre", "old");
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
    const auto in_child = [&]() -> std::string {
        auto half = TempFile::create_beside(d / "half.tre");
        auto whole = TempFile::create_beside(d / "whole.tre");
        auto unwritten = TempFile::create_beside(d / "unwritten.tre");
        if (!half || !whole || !unwritten || !half->write_all("half") || !whole->write_all("new"))
            return "set-up failed";
        if (!whole->commit(d / "whole.tre")) return "the commit before the exit failed";
        remove_live_temps_at_exit();
        const std::string closing = "the launcher is closing";
        if (auto late = TempFile::create_beside(d / "late.tre"); late || late.error() != closing)
            return "a temporary was created after the exit";
        if (auto more = half->write_all("more"); more || more.error() != closing) return "a write after the exit";
        if (auto renamed = unwritten->commit(d / "unwritten.tre"); renamed || renamed.error() != closing)
            return "a rename after the exit";
        return "";
    };
    EXPECT_EXIT(
        {
            const std::string fault = in_child();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::_Exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(names_in(d.path()), (std::set<std::string>{"half.tre", "whole.tre"}));
    EXPECT_EQ(read_file(d / "half.tre"), "old");
    EXPECT_EQ(read_file(d / "whole.tre"), "new");
}

// The exit amid writers that it does not wait for: once it has returned no
// temporary is left, whatever each writer was doing, and every target is
// whole, its old content or one writer's new one.
TEST(TempFile, TheExitAmidBusyWritersLeavesNoTemporaryAndNoTornTarget) {
    TempDir d;
    constexpr int WRITERS = 4;
    const auto target = [&](int w) { return d / ("t" + std::to_string(w)); };
    const auto whole = [](int w) { return std::string(std::size_t{64} * 1024, static_cast<char>('a' + w)); };
    for (int w = 0; w < WRITERS; ++w) write_file(target(w), "old");
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must see this test's folder
    const auto in_child = [&]() -> std::string {
        std::atomic<int> commits{0};
        std::vector<std::thread> writers;
        writers.reserve(WRITERS);
        for (int w = 0; w < WRITERS; ++w)
            writers.emplace_back([&, w] {
                // Each round creates, writes and renames, until the exit refuses one step.
                for (;;) {
                    auto temp = TempFile::create_beside(target(w));
                    if (!temp || !temp->write_all(whole(w)) || !temp->commit(target(w))) return;
                    ++commits;
                }
            });
        for (int i = 0; i < 30000 && commits < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        remove_live_temps_at_exit();
        // Looked at before the writers are joined: the launcher ends without them.
        std::string fault;
        for (const auto& name : names_in(d.path()))
            if (is_temp_name(name)) fault += " " + name;
        for (auto& writer : writers) writer.join();
        if (!fault.empty()) return "temporaries outlived the exit:" + fault;
        return commits < 200 ? "the writers did not get going" : "";
    };
    EXPECT_EXIT(
        {
            const std::string fault = in_child();
            std::fprintf(stderr, "%s\n", fault.c_str());
            std::_Exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    std::set<std::string> targets;
    for (int w = 0; w < WRITERS; ++w) {
        targets.insert("t" + std::to_string(w));
        const std::string content = read_file(target(w));
        EXPECT_TRUE(content == "old" || content == whole(w)) << "a torn target of " << content.size() << " bytes";
    }
    EXPECT_EQ(names_in(d.path()), targets);
}

TEST(TempFile, StaleTemporariesGoLiveOnesAndStrangersStay) {
    TempDir d;
    const stdfs::path target = d / "a.tre";
    for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n)
        if (n != 2) write_file(temp_path_for(target, n), "stale");
    HeldLock live_one(temp_path_for(target, 1));                // another launcher's live writer
    stdfs::create_directories(temp_path_for(target, 2) / "x");  // not a file: not ours to remove
    write_file(temp_path_for(d / "b.tre", 0), "another target's");
    write_file(d / "a.download", "a client file");

    auto temp = TempFile::create_beside(target);
    ASSERT_TRUE(temp) << temp.error();
    EXPECT_EQ(temp->path(), temp_path_for(target, 0));
    EXPECT_EQ(names_in(d.path()),
              (std::set<std::string>{".a.tre.0.launcher-temp", ".a.tre.1.launcher-temp", ".a.tre.2.launcher-temp",
                                     ".b.tre.0.launcher-temp", "a.download"}));
    EXPECT_EQ(read_file(temp_path_for(target, 1)), "stale");

    // A live temporary is never removed by a clean-up, even in this process.
    remove_stale_temps(target);
    EXPECT_TRUE(stdfs::exists(temp->path()));
}

TEST(TempSweep, ClearsAFoldersStaleTemporariesOnceAndKeepsLiveOnesAndStrangers) {
    TempDir d;
    write_file(temp_path_for(d / "a.tre", 0), "stale");
    write_file(temp_path_for(d / "b.tre", 9), "stale");
    write_file(temp_path_for(d / "a.tre", 1), "being written");
    HeldLock live_one(temp_path_for(d / "a.tre", 1));
    stdfs::create_directories(temp_path_for(d / "c.tre", 0) / "x");  // not a file: not ours to remove
    write_file(d / "a.download", "a client file");
    write_file(d / "sub" / temp_path_for("d.tre", 0), "another folder's");

    TempSweep sweep;
    auto temp = TempFile::create_beside(d / "e.tre", std::nullopt, &sweep);
    ASSERT_TRUE(temp) << temp.error();
    const std::set<std::string> kept = {".a.tre.1.launcher-temp", ".c.tre.0.launcher-temp", ".e.tre.0.launcher-temp",
                                        "a.download", "sub"};
    EXPECT_EQ(names_in(d.path()), kept);
    EXPECT_EQ(names_in(d / "sub"), std::set<std::string>{".d.tre.0.launcher-temp"});

    // Once a folder is cleared, the same sweep does not list it again; the
    // next operation's sweep does.
    write_file(temp_path_for(d / "f.tre", 0), "stale");
    sweep.clear_once(d.path());
    EXPECT_TRUE(stdfs::exists(temp_path_for(d / "f.tre", 0)));
    TempSweep().clear_once(d.path());
    EXPECT_EQ(names_in(d.path()), kept);
    // A missing folder has nothing to clear.
    TempSweep().clear_once(d / "missing");
}

// Every temporary name of a target is held by something else: a live writer,
// or an entry that is no temporary at all (a folder, a link). Those are never
// touched, a name still free is taken, and with none free the failure says so.
TEST(TempFile, NamesHeldByOthersAreSkippedAndNoneFreeFailsClearly) {
    struct Case {
        const char* name;
        int free_name;  // -1: none
    };
    const Case cases[] = {{"every name held", -1}, {"only the last name free", TEMP_NAMES_PER_TARGET - 1}};
    for (const auto& c : cases) {
        TempDir d;
        const stdfs::path target = d / "a.tre";
        std::vector<TempFile> live;
        for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n) {
            const stdfs::path name = temp_path_for(target, n);
            if (n == c.free_name) continue;
            if (n % 3 == 0) {
                stdfs::create_directories(name);
            } else if (n % 3 == 1) {
                stdfs::create_symlink(d / "nowhere", name);
            } else {
                auto temp = TempFile::create_beside(target);
                ASSERT_TRUE(temp) << c.name << n;
                ASSERT_EQ(temp->path(), name) << c.name;
                live.push_back(std::move(*temp));
            }
        }
        auto one_more = TempFile::create_beside(target);
        if (c.free_name < 0) {
            ASSERT_FALSE(one_more) << c.name;
            EXPECT_EQ(one_more.error(), "No free name for a temporary file beside a.tre: File exists (os error 17)");
        } else {
            ASSERT_TRUE(one_more) << c.name << one_more.error();
            EXPECT_EQ(one_more->path(), temp_path_for(target, c.free_name));
        }
        const std::size_t held = static_cast<std::size_t>(TEMP_NAMES_PER_TARGET - (c.free_name < 0 ? 0 : 1));
        EXPECT_EQ(names_in(d.path()).size(), held + (one_more ? 1 : 0)) << c.name;
        for (int n = 0; n < TEMP_NAMES_PER_TARGET; n += 3) {
            if (n != c.free_name) {
                EXPECT_TRUE(stdfs::is_directory(temp_path_for(target, n))) << c.name;
            }
        }
    }
}

// A name the folder accepts gets a temporary within the folder's name limit,
// still its own, recognised and swept.
TEST(TempFile, TargetNamesNearTheLimitGetShortenedTemporaries) {
    TempDir d;
    const std::string longest(255, 'a');
    const std::string cases[] = {
        longest,
        std::string(238, 'a') + "b",  // the full temporary name would be 256 bytes
        std::string(220, 'a') +
            [] {  // the cut would fall inside a two-byte character
                std::string e;
                for (int i = 0; i < 17; ++i) e += "\xC3\xA9";
                return e;
            }(),
    };
    std::set<stdfs::path> temps;
    for (const auto& name : cases) {
        const stdfs::path target = d / name;
        write_file(target, "old");
        const stdfs::path stale = temp_path_for(target, 3);
        write_file(stale, "stale");
        EXPECT_LE(stale.filename().native().size(), 255u) << name.size();
        EXPECT_TRUE(is_temp_name(stale.filename().native())) << name.size();
        EXPECT_TRUE(is_valid_utf8(stale.filename().native())) << name.size();
        {
            auto temp = TempFile::create_beside(target);
            ASSERT_TRUE(temp) << name.size() << ": " << temp.error();
            EXPECT_FALSE(stdfs::exists(stale)) << name.size();
            temps.insert(temp->path());
            ASSERT_TRUE(temp->write_all("new"));
            ASSERT_TRUE(temp->commit(target));
        }
        EXPECT_EQ(read_file(target), "new");
        write_file(stale, "stale");
        TempSweep().clear_once(d.path());
        EXPECT_FALSE(stdfs::exists(stale)) << name.size();
    }
    EXPECT_EQ(temps.size(), std::size(cases));  // targets sharing their first bytes keep their own
    EXPECT_EQ(names_in(d.path()), std::set<std::string>(std::begin(cases), std::end(cases)));
}

}  // namespace
}  // namespace halvorn::platform

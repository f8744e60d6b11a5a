#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace halvorn::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace stdfs = std::filesystem;

void write_script(const stdfs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The started program runs on by itself; wait (bounded, far beyond what a
// loaded machine needs to start a shell script) for what it writes.
std::string wait_for_file(const stdfs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stdfs::exists(path)) {
            std::string content = read_file(path);
            if (content.ends_with("\n")) return content;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(nothing written)";
}

TEST(StartProgram, RunsInTheWorkingFolderWithoutArguments) {
    TempDir d;
    const stdfs::path out = d / "out";
    write_script(d / "bin" / "client", "echo \"$(pwd -P) $#\" > " + out.string() + ".tmp && mv " + out.string() +
                                           ".tmp " + out.string() + "\n");
    stdfs::create_directories(d / "work dir");
    ASSERT_TRUE(start_program(d / "bin" / "client", d / "work dir").has_value());
    EXPECT_EQ(wait_for_file(out), stdfs::canonical(d / "work dir").string() + " 0\n");
}

TEST(StartProgram, ARelativeProgramIsTakenFromTheCurrentFolderNotTheWorkingFolder) {
    TempDir d;
    const stdfs::path out = d / "out";
    write_script(d / "client",
                 "pwd -P > " + out.string() + ".tmp && mv " + out.string() + ".tmp " + out.string() + "\n");
    stdfs::create_directories(d / "work");
    // A trap of the same name inside the working folder must not run.
    write_script(d / "work" / "client", "echo trap > " + out.string() + "\n");
    const auto previous = stdfs::current_path();
    stdfs::current_path(d.path());
    auto started = start_program("client", d / "work");
    stdfs::current_path(previous);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(wait_for_file(out), stdfs::canonical(d / "work").string() + "\n");
}

TEST(StartProgram, WindowsProgramsRunThroughWineFromTheSearchPath) {
    TempDir d;
    const stdfs::path out = d / "out";
    write_script(d / "bin" / "wine", "echo \"$(pwd -P) $# $1\" > " + out.string() + ".tmp && mv " + out.string() +
                                         ".tmp " + out.string() + "\n");
    write_file(d / "client" / "Game.EXE", "MZ");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("relative/dir:" + (d / "bin").string() + ":" + old_path).c_str(), 1);
    auto started = start_program(d / "client" / "Game.EXE", d / "client");
    ::setenv("PATH", (d / "nowhere").c_str(), 1);
    auto without_wine = start_program(d / "client" / "Game.EXE", d / "client");
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(started.has_value()) << started.error();
    const std::string dir = stdfs::canonical(d / "client").string();
    EXPECT_EQ(wait_for_file(out), dir + " 1 " + dir + "/Game.EXE\n");
    EXPECT_EQ(without_wine.error(), "Wine is not installed: No such file or directory (os error 2)");
}

TEST(StartProgram, FailuresCarryTheSystemMessage) {
    TempDir d;
    write_script(d / "ok", "exit 0\n");
    stdfs::create_directories(d / "folder");
    stdfs::create_directories(d / "SWGEmu.exe");  // would otherwise go to wine, which starts happily
    write_file(d / "not-executable", "data");
    struct Case {
        stdfs::path program, dir;
        std::string error;
    };
    const Case cases[] = {
        {d / "missing", d.path(), "No such file or directory (os error 2)"},
        {d / "folder", d.path(), "Is a directory (os error 21)"},
        {d / "SWGEmu.exe", d.path(), "Is a directory (os error 21)"},
        {d / "not-executable", d.path(), "Permission denied (os error 13)"},
        {d / "ok", d / "no-such-dir", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto started = start_program(c.program, c.dir);
        ASSERT_FALSE(started.has_value()) << c.program;
        EXPECT_EQ(started.error(), c.error) << c.program;
    }
}

TEST(FindOnSearchPath, FirstExecutableFileInAnAbsoluteFolder) {
    TempDir d;
    write_script(d / "a" / "tool", "");
    write_script(d / "b" / "tool", "");
    write_file(d / "c" / "tool", "not executable");
    stdfs::create_directories(d / "e" / "tool");
    const std::string a = (d / "a").string(), b = (d / "b").string(), c = (d / "c").string(), e = (d / "e").string();
    EXPECT_EQ(find_on_search_path("tool", c + ":" + e + "::" + b + ":" + a), d / "b" / "tool");
    EXPECT_EQ(find_on_search_path("tool", c), std::nullopt);
    EXPECT_EQ(find_on_search_path("tool", ""), std::nullopt);
    EXPECT_TRUE(is_windows_program("x/SWGEmu.exe"));
    EXPECT_TRUE(is_windows_program("A.ExE"));
    EXPECT_FALSE(is_windows_program("exe"));
    EXPECT_FALSE(is_windows_program("a.exe.sh"));
}

}  // namespace
}  // namespace halvorn::platform

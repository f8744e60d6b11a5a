#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/process.hpp"
#include "platform/setup_launch.hpp"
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

// The start of a PE image as a linker writes it: the DOS header with the
// signature's offset at 0x3C, the signature, the file header's machine field.
std::string pe_image(std::uint16_t machine, std::uint32_t pe_offset = 0x80) {
    std::string bytes(pe_offset + 24, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = static_cast<char>((pe_offset >> (8 * i)) & 0xFF);
    bytes.replace(pe_offset, 4, std::string_view("PE\0\0", 4));
    bytes[pe_offset + 4] = static_cast<char>(machine & 0xFF);
    bytes[pe_offset + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

TEST(PeMachine, ReadsTheMachineOfAPeImageAndNothingOfAnythingElse) {
    TempDir d;
    std::string dos_only = pe_image(PE_MACHINE_I386);
    dos_only.replace(0x80, 4, std::string_view("NE\0\0", 4));
    std::string offset_past_end = pe_image(PE_MACHINE_I386).substr(0, 0x40);
    offset_past_end.replace(0x3C, 4, "\xF0\xFF\xFF\xFF");
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint16_t> machine;
    };
    const Case cases[] = {
        {"32-bit image", pe_image(PE_MACHINE_I386), PE_MACHINE_I386},
        {"64-bit image", pe_image(PE_MACHINE_AMD64), PE_MACHINE_AMD64},
        {"signature far into the file", pe_image(PE_MACHINE_I386, 0x1000), PE_MACHINE_I386},
        {"another machine", pe_image(0xAA64), 0xAA64},
        {"shell script", "#!/bin/sh\nexit 0\n", std::nullopt},
        {"DOS program without PE signature", dos_only, std::nullopt},
        {"empty file", "", std::nullopt},
        {"only the DOS magic", "MZ", std::nullopt},
        {"cut inside the machine field", pe_image(PE_MACHINE_I386).substr(0, 0x85), std::nullopt},
        {"signature offset past the end", offset_past_end, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path file = d / c.name;
        write_file(file, c.bytes);
        EXPECT_EQ(pe_machine(file), c.machine);
    }
    // Nothing to read: no file, a folder, and a pipe with no writer, which
    // must not hold the reader.
    stdfs::create_directories(d / "folder.exe");
    ASSERT_EQ(::mkfifo((d / "pipe.exe").c_str(), 0600), 0);
    for (const char* name : {"missing.exe", "folder.exe", "pipe.exe"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pe_machine(d / name), std::nullopt);
    }
}

// A machine's Wine under a root of the test's own: the wrapper in `usr/bin`
// (Debian's package names it through an alternative's link), the loaders in
// `usr/lib/wine`.
struct WineLayout {
    bool wine64 = true;   // Debian's `wine64`
    bool wine32 = false;  // Debian's `wine32`
    const char* wrapper = "usr/bin/wine";
};

void install_wine(const stdfs::path& root, const WineLayout& layout, const stdfs::path& log) {
    write_script(root / layout.wrapper, "echo \"$1\" >> " + log.string() + "\n");
    if (std::string_view(layout.wrapper) == "usr/bin/wine-stable")
        stdfs::create_symlink("wine-stable", root / "usr/bin/wine");
    stdfs::create_directories(root / "usr/bin");
    if (layout.wine64) write_script(root / "usr/lib/wine/wine64", "exit 1\n");
    if (layout.wine32) write_script(root / "usr/lib/wine/wine", "exit 1\n");
}

TEST(WineLacks32BitLoader, OnlyDebiansWrapperWithoutTheLoaderOfWine32) {
    struct Case {
        const char* name;
        WineLayout layout;
        const char* found;
        bool lacks;
    };
    const Case cases[] = {
        {"without wine32", {}, "usr/bin/wine", true},
        {"with wine32", {.wine32 = true}, "usr/bin/wine", false},
        {"32-bit loader alone", {.wine64 = false, .wine32 = true}, "usr/bin/wine", false},
        {"through the alternative's link", {.wrapper = "usr/bin/wine-stable"}, "usr/bin/wine", true},
        {"no loader there: a layout not known", {.wine64 = false}, "usr/bin/wine", false},
        {"another Wine found first", {.wrapper = "opt/wine/bin/wine"}, "opt/wine/bin/wine", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        install_wine(root.path(), c.layout, root / "log");
        EXPECT_EQ(wine_lacks_32bit_loader(root / c.found, root.path()), c.lacks);
    }
}

class SearchPath {
public:
    explicit SearchPath(const stdfs::path& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~SearchPath() { ::setenv("PATH", old_.c_str(), 1); }
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::string old_;
};

TEST(StartProgram, A32BitProgramIsRefusedWhereWineCannotRunItAndStartedElsewhere) {
    const std::string refusal = "32-bit Wine is not installed: install wine32 (i386 architecture).";
    struct Case {
        const char* name;
        std::string program;
        std::string bytes;
        WineLayout layout;
        bool refused;
    };
    const Case cases[] = {
        {"32-bit client without wine32", "SWGEmu.exe", pe_image(PE_MACHINE_I386), {}, true},
        {"32-bit setup without wine32", "SWGEmu_Setup.exe", pe_image(PE_MACHINE_I386), {}, true},
        {"32-bit client with wine32", "SWGEmu.exe", pe_image(PE_MACHINE_I386), {.wine32 = true}, false},
        {"64-bit client without wine32", "SWGEmu.exe", pe_image(PE_MACHINE_AMD64), {}, false},
        {"header not readable", "SWGEmu.exe", "MZ", {}, false},
        {"layout not known", "SWGEmu.exe", pe_image(PE_MACHINE_I386), {.wine64 = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const stdfs::path log = root / "started";
        install_wine(root.path(), c.layout, log);
        const stdfs::path client = root / "client";
        write_file(client / c.program, c.bytes);
        write_file(client / "Other.exe", pe_image(PE_MACHINE_AMD64));
        const SearchPath search_path(root / "usr/bin");
        auto started = c.program == "SWGEmu_Setup.exe" ? start_setup_program(client / c.program, client, root.path())
                                                       : start_program(client / c.program, client, root.path());
        if (!c.refused) {
            ASSERT_TRUE(started.has_value()) << started.error();
            EXPECT_EQ(wait_for_file(log), (client / c.program).string() + "\n");
            continue;
        }
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), refusal);
        // A program started after it is the only one Wine was given.
        ASSERT_TRUE(start_program(client / "Other.exe", client, root.path()).has_value());
        EXPECT_EQ(wait_for_file(log), (client / "Other.exe").string() + "\n");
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

/*
 * Tests starting programs. start_program runs a native program in a given working folder, or a
 * Windows program through Wine found on the search path, and returns the system's error text on
 * failure. read_windows_image is checked against real PE images, cut copies and images built by
 * image_of, and must name the first structural fault. install_wine lays out a fake Wine under a
 * temporary root; its wrapper logs the path it was given, showing which programs the start calls
 * passed on or refused. Scripts write to a .tmp file and rename it, and wait_for_file polls for
 * the finished file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/pe_image.hpp"
#include "platform/process.hpp"
#include "platform/setup_launch.hpp"
#include "support/temp_dir.hpp"
#include "support/windows_programs.hpp"

namespace halvorn::platform {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
namespace stdfs = std::filesystem;

// Adds a shell first line and sets the mode to rwx for the owner and r-x for the rest.
void write_script(const stdfs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The started program runs on by itself; wait (bounded, far beyond what a
// loaded machine needs to start a shell script) for what it writes.
std::string wait_for_file(const stdfs::path& path) {
    // Polls every 10 ms for up to 30 s. A file not yet ending in a newline counts as unfinished,
    // since every script here writes one whole line. On timeout the returned text matches no
    // expected line, so the test fails instead of hanging.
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
    // Prints the physical working folder and the argument count to out.tmp, then renames it, so
    // out appears whole in one step.
    write_script(d / "bin" / "client", "echo \"$(pwd -P) $#\" > " + out.string() + ".tmp && mv " + out.string() +
                                           ".tmp " + out.string() + "\n");
    // A space in the folder name must survive being used as the working folder.
    stdfs::create_directories(d / "work dir");
    ASSERT_TRUE(start_program(d / "bin" / "client", d / "work dir").has_value());
    // canonical resolves links in the temp path so it matches pwd -P; " 0" means no arguments were
    // passed.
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
    // Only the start itself runs from d, so the bare name client resolves there rather than in
    // work, where the trap lies.
    stdfs::current_path(d.path());
    auto started = start_program("client", d / "work");
    // Restored before any ASSERT, which could otherwise return early and leave the process in d.
    stdfs::current_path(previous);
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(wait_for_file(out), stdfs::canonical(d / "work").string() + "\n");
}

TEST(StartProgram, WindowsProgramsRunThroughWineFromTheSearchPath) {
    TempDir d;
    const stdfs::path out = d / "out";
    // The fake wine prints its folder, argument count and first argument.
    write_script(d / "bin" / "wine", "echo \"$(pwd -P) $# $1\" > " + out.string() + ".tmp && mv " + out.string() +
                                         ".tmp " + out.string() + "\n");
    write_file(d / "client" / "Game.EXE", test::windows_program_64());
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ("relative/dir:" + (d / "bin").string() + ":" + old_path).c_str(), 1);
    auto started = start_program(d / "client" / "Game.EXE", d / "client");
    ::setenv("PATH", (d / "nowhere").c_str(), 1);
    auto without_wine = start_program(d / "client" / "Game.EXE", d / "client");
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(started.has_value()) << started.error();
    const std::string dir = stdfs::canonical(d / "client").string();
    // Wine gets one argument, the full program path, and runs in the client folder: for folder D
    // the line is "D 1 D/Game.EXE".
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
    // The last case has a valid program but a missing working folder, and fails with that folder's
    // error.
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

// The MinGW programs with their machine field changed: still whole.
std::string with_machine(std::string bytes, std::uint16_t machine) {
    // Takes the low two bytes of the PE offset stored at 0x3C, then overwrites the two-byte
    // machine field just past the four-byte signature, low byte first.
    const std::size_t pe = static_cast<unsigned char>(bytes[0x3C]) | (static_cast<unsigned char>(bytes[0x3D]) << 8);
    bytes[pe + 4] = static_cast<char>(machine & 0xFF);
    bytes[pe + 5] = static_cast<char>(machine >> 8);
    return bytes;
}

// A whole image of one section, laid out as told, for the shapes the linker
// does not make.
struct Layout {
    // The defaults give a PE32+ image with its signature at 0x80, a 240-byte optional header and
    // one 0x200-byte section.
    std::uint32_t pe_offset = 0x80;
    std::uint16_t magic = 0x20b;  // PE32+
    std::uint16_t optional_size = 240;
    std::uint32_t raw_size = 0x200;
};

std::string image_of(const Layout& layout) {
    // The section table follows the signature and file header (24 bytes) and the optional header.
    // Raw data starts at the first multiple of 0x200 after the one 40-byte entry. With defaults:
    // 128 + 24 + 240 = 392, and 392 + 40 = 432 rounds up to 512, so the image is 512 + 512 = 1024
    // bytes.
    const std::size_t table = layout.pe_offset + 24 + layout.optional_size;
    const std::size_t raw_at = (table + 40 + 0x1FF) / 0x200 * 0x200;
    // Every byte not set below stays zero.
    std::string bytes(raw_at + layout.raw_size, '\0');
    auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put(0x3C, layout.pe_offset, 4);
    bytes.replace(layout.pe_offset, 4, std::string_view("PE\0\0", 4));
    // After the signature: the machine at +4, the section count at +6, the optional header size at
    // +20, and the magic opening the optional header at +24.
    put(layout.pe_offset + 4, PE_MACHINE_AMD64, 2);
    put(layout.pe_offset + 6, 1, 2);  // one section
    put(layout.pe_offset + 20, layout.optional_size, 2);
    put(layout.pe_offset + 24, layout.magic, 2);
    // In the section entry, +16 holds the raw data size and +20 its file offset; their sum is
    // where the section ends.
    put(table + 16, layout.raw_size, 4);
    put(table + 20, static_cast<std::uint32_t>(raw_at), 4);
    return bytes;
}

// A whole image gives its machine; anything else what is wrong with it, as
// the Windows loader would find it. Bytes after the last section are no fault.
TEST(WindowsImage, IsReadAsTheLoaderReadsIt) {
    TempDir d;
    const std::string& program = test::windows_program_64();
    const std::string& program32 = test::windows_program_32();
    std::string dos_only = image_of({});
    // Replacing the signature leaves a DOS image whose offset leads to no PE signature.
    dos_only.replace(0x80, 4, std::string_view("NE\0\0", 4));
    // Only the 0x40-byte DOS header is kept, and its PE offset is set far past the end of those 64
    // bytes.
    std::string offset_past_end = image_of({}).substr(0, 0x40);
    offset_past_end.replace(0x3C, 4, "\xF0\xFF\xFF\xFF");
    // The fixture's last section ends exactly at the end of the file, so dropping one byte leaves
    // it one past.
    const std::string last_section = "section 10 of 10 ends at byte " + std::to_string(program.size()) +
                                     ", past the file's " + std::to_string(program.size() - 1);
    struct Case {
        const char* name;
        std::string bytes;
        std::uint16_t machine;  // of a whole image
        std::string error;      // "" for a whole image
    };
    // Worked bounds: 0x85 keeps one of the machine field's two bytes at 0x84–0x85. 0x80 + 24 + 240
    // + 10 * 40 - 1 is one byte short of the ten 40-byte section entries.
    const Case cases[] = {
        {"whole 64-bit program", program, PE_MACHINE_AMD64, ""},
        {"whole 32-bit program", program32, PE_MACHINE_I386, ""},
        {"whole, with bytes appended", program + std::string(5000, 'x'), PE_MACHINE_AMD64, ""},
        {"another machine", with_machine(program, 0xAA64), 0xAA64, ""},
        {"PE32 optional header", image_of({.magic = 0x10b, .optional_size = 224}), PE_MACHINE_AMD64, ""},
        {"signature far into the file", image_of({.pe_offset = 0x1000}), PE_MACHINE_AMD64, ""},
        {"a section with no raw data", image_of({.raw_size = 0}), PE_MACHINE_AMD64, ""},
        {"cut at 4 KiB", program.substr(0, 4096), 0, "section 1 of 10 ends at byte 7168, past the file's 4096"},
        {"cut at half", program.substr(0, program.size() / 2), 0,
         "section 2 of 10 ends at byte 7680, past the file's " + std::to_string(program.size() / 2)},
        {"one byte short of its last section", program.substr(0, program.size() - 1), 0, last_section},
        {"a text file", "Install the game first.\n", 0, "no DOS header"},
        {"an HTML page", "<!DOCTYPE html>\n<html><body><h1>502 Bad Gateway</h1></body></html>\n", 0, "no DOS header"},
        {"empty", "", 0, "no DOS header"},
        {"a shell script", "#!/bin/sh\nexit 0\n", 0, "no DOS header"},
        {"only the DOS magic", "MZ", 0, "no DOS header"},
        {"DOS program without PE signature", dos_only, 0, "no PE signature"},
        {"signature offset past the end", offset_past_end, 0, "no PE signature"},
        {"cut inside the machine field", image_of({}).substr(0, 0x85), 0, "the file header is cut"},
        {"cut inside the optional header", program.substr(0, 0x80 + 24 + 100), 0, "the optional header is cut"},
        {"optional header of no known kind", image_of({.magic = 0x107}), 0, "the optional header is of no known kind"},
        {"optional header too short for its kind", image_of({.optional_size = 96}), 0,
         "the optional header is too short for its kind"},
        {"cut inside the section table", program.substr(0, 0x80 + 24 + 240 + 10 * 40 - 1), 0,
         "the section table is cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes to its own file named after it, since the reader takes a path.
        const stdfs::path file = d / c.name;
        write_file(file, c.bytes);
        auto image = read_windows_image(file);
        if (!c.error.empty()) {
            ASSERT_FALSE(image.has_value());
            EXPECT_EQ(image.error(), c.error);
            continue;
        }
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->machine, c.machine);
    }
    // Nothing to read: no file, a folder, and a pipe with no writer, which
    // must not hold the reader.
    stdfs::create_directories(d / "folder.exe");
    ASSERT_EQ(::mkfifo((d / "pipe.exe").c_str(), 0600), 0);
    const std::pair<const char*, const char*> unreadable[] = {
        {"missing.exe", "No such file or directory (os error 2)"},
        {"folder.exe", "Is a directory (os error 21)"},
        {"pipe.exe", "Illegal seek (os error 29)"},
    };
    // Each failure gives the system's message with its error number.
    for (const auto& [name, error] : unreadable) {
        SCOPED_TRACE(name);
        auto image = read_windows_image(d / name);
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), error);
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
    // The wrapper only appends its first argument to the log, so several starts show up in order.
    // The loaders are scripts that exit 1, present only to be found.
    write_script(root / layout.wrapper, "echo \"$1\" >> " + log.string() + "\n");
    // In this layout usr/bin/wine is a relative link to wine-stable in the same folder.
    if (std::string_view(layout.wrapper) == "usr/bin/wine-stable")
        stdfs::create_symlink("wine-stable", root / "usr/bin/wine");
    // usr/bin is made even when the wrapper lies elsewhere, so a search path naming it points at
    // an existing folder.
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
    // Only a wrapper reached as usr/bin/wine, directly or through the link, that has the 64-bit
    // loader and lacks the 32-bit one counts as lacking. No loader at all, or a wrapper elsewhere,
    // gives false.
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
        // The temporary root is passed as the root under which the loaders are looked for.
        EXPECT_EQ(wine_lacks_32bit_loader(root / c.found, root.path()), c.lacks);
    }
}

// Sets PATH to one folder for its lifetime and restores the earlier value when destroyed, so a
// failed assertion still restores it. An unset PATH comes back as empty. Copying is deleted, so
// the restore runs once.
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
    const std::string& program32 = test::windows_program_32();
    const std::string& program64 = test::windows_program_64();
    struct Case {
        const char* name;
        std::string program;
        std::string bytes;
        WineLayout layout;
        bool refused;
    };
    const Case cases[] = {
        {"32-bit client without wine32", "SWGEmu.exe", program32, {}, true},
        {"32-bit setup without wine32", "SWGEmu_Setup.exe", program32, {}, true},
        {"32-bit client with wine32", "SWGEmu.exe", program32, {.wine32 = true}, false},
        {"64-bit client without wine32", "SWGEmu.exe", program64, {}, false},
        {"another machine without wine32", "SWGEmu.exe", with_machine(program64, 0xAA64), {}, false},
        {"layout not known", "SWGEmu.exe", program32, {.wine64 = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const stdfs::path log = root / "started";
        install_wine(root.path(), c.layout, log);
        const stdfs::path client = root / "client";
        write_file(client / c.program, c.bytes);
        write_file(client / "Other.exe", program64);
        // The search path holds only usr/bin, where install_wine put the wrapper.
        const SearchPath search_path(root / "usr/bin");
        // The setup program goes through start_setup_program and every other name through
        // start_program; both are given the temporary root.
        auto started = c.program == "SWGEmu_Setup.exe" ? start_setup_program(client / c.program, client, root.path())
                                                       : start_program(client / c.program, client, root.path());
        if (!c.refused) {
            ASSERT_TRUE(started.has_value()) << started.error();
            // A started program is the single line in the log.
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

// Only a whole Windows program reaches Wine: one that is not whole is named,
// with what brings it back, and nothing starts. A folder keeps the system's
// message.
TEST(StartProgram, OnlyAWholeWindowsProgramIsStarted) {
    const std::string& program = test::windows_program_64();
    // The refusal names the file and says how to restore it.
    auto not_whole = [](const char* name) {
        return std::string(name) + " is not a whole Windows program: run Install from SWG again.";
    };
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> bytes;  // nothing: a folder
        std::string error;                 // "" when it starts
    };
    const Case cases[] = {
        {"whole", "SWGEmu.exe", program, ""},
        {"whole, with bytes appended", "SWGEmu.exe", program + "appended by an installer", ""},
        {"cut at 4 KiB", "SWGEmu.exe", program.substr(0, 4096), not_whole("SWGEmu.exe")},
        {"cut at half", "SWGEmu.exe", program.substr(0, program.size() / 2), not_whole("SWGEmu.exe")},
        {"one byte short of its last section", "SWGEmu.exe", program.substr(0, program.size() - 1),
         not_whole("SWGEmu.exe")},
        {"a text file", "SWGEmu.exe", "Install the game first.\n", not_whole("SWGEmu.exe")},
        {"an HTML page", "SWGEmu.exe", "<!DOCTYPE html>\n<html><body>Not Found</body></html>\n",
         not_whole("SWGEmu.exe")},
        {"empty", "SWGEmu.exe", "", not_whole("SWGEmu.exe")},
        {"a folder", "SWGEmu.exe", std::nullopt, "Is a directory (os error 21)"},
        {"the setup program, whole", "SWGEmu_Setup.exe", program, ""},
        {"the setup program, cut", "SWGEmu_Setup.exe", program.substr(0, 4096), not_whole("SWGEmu_Setup.exe")},
        {"the setup program, a text file", "SWGEmu_Setup.exe", "setup\n", not_whole("SWGEmu_Setup.exe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const stdfs::path log = root / "started";
        install_wine(root.path(), {}, log);
        const stdfs::path client = root / "client";
        // With no bytes given, a folder is made at the program's path.
        if (c.bytes)
            write_file(client / c.file, *c.bytes);
        else
            stdfs::create_directories(client / c.file);
        // Other.exe is always a whole 64-bit program, so it starts after any refusal.
        write_file(client / "Other.exe", program);
        const SearchPath search_path(root / "usr/bin");
        auto started = std::string_view(c.file) == "SWGEmu_Setup.exe"
                           ? start_setup_program(client / c.file, client, root.path())
                           : start_program(client / c.file, client, root.path());
        if (c.error.empty()) {
            ASSERT_TRUE(started.has_value()) << started.error();
            EXPECT_EQ(wait_for_file(log), (client / c.file).string() + "\n");
            continue;
        }
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), c.error);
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
    // c's file is not executable and e's tool is a folder, so b's tool is found before a's.
    EXPECT_EQ(find_on_search_path("tool", c + ":" + e + "::" + b + ":" + a), d / "b" / "tool");
    EXPECT_EQ(find_on_search_path("tool", c), std::nullopt);
    // An empty search path finds nothing.
    EXPECT_EQ(find_on_search_path("tool", ""), std::nullopt);
    // The .exe test ignores case and folders but needs the extension at the very end; a bare "exe"
    // has none.
    EXPECT_TRUE(is_windows_program("x/SWGEmu.exe"));
    EXPECT_TRUE(is_windows_program("A.ExE"));
    EXPECT_FALSE(is_windows_program("exe"));
    EXPECT_FALSE(is_windows_program("a.exe.sh"));
}

}  // namespace
}  // namespace halvorn::platform

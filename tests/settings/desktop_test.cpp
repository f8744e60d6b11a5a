/*
 * Checks the desktop commands that start the client folder's setup program, open the client folder
 * and open outside links, each run against a TestApp that records requests instead of acting on
 * them. Each test saves a client path through set_client, calls the command with the app's handle,
 * and compares the whole JSON answer with OK or with an error object holding a fixed message. A
 * failing system call is simulated by setting setup_error or open_error on the TestApp, and the
 * command must return that text unchanged as its error.
 */
#include <gtest/gtest.h>

#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "support/test_app.hpp"
#include "support/windows_programs.hpp"

namespace halvorn {
namespace {

using test::TempDir;
using test::TestApp;
using test::write_file;

// Every refusal has this shape; EXPECT_EQ compares the whole object, so an extra or renamed field
// also fails.
Json error(const char* text) { return Json{{"success", false}, {"error", text}}; }
const Json OK = Json{{"success", true}};

// Saves a config holding only the client path; ASSERT_TRUE in a void helper returns from the
// helper alone, so the calling test goes on after a failed save.
void set_client(TestApp& t, const std::string& path) {
    Config c;
    c.clientPath = path;
    ASSERT_TRUE(save_config_file(t.handle(), c));
}

TEST(LaunchSetup, StartsTheSetupProgramInTheClientFolder) {
    TestApp t;
    TempDir client;
    // The apostrophes check that the path reaches the starter unchanged: the recorded program and
    // working folder must equal it exactly.
    const fs::path dir = client / "O'Brien's games";
    // The checks run in order: with no path saved the folder is reported; once a path is saved but
    // holds no program, the missing program is reported.
    EXPECT_EQ(launch_setup(t.handle()), error("Client folder not set."));
    set_client(t, dir.string());
    EXPECT_EQ(launch_setup(t.handle()), error("SWGEmu_Setup.exe not found in your client folder."));
    write_file(dir / "SWGEmu_Setup.exe", test::windows_program_64());
    EXPECT_EQ(launch_setup(t.handle()), OK);
    ASSERT_EQ(t.setups.size(), 1u);
    EXPECT_EQ(t.setups[0].program, dir / "SWGEmu_Setup.exe");
    EXPECT_EQ(t.setups[0].working_dir, dir);
    // From here the fake starter fails, and its message must become the error text word for word.
    t.setup_error = "No such file or directory (os error 2)";
    EXPECT_EQ(launch_setup(t.handle()), error("No such file or directory (os error 2)"));
}

// As for the client: a setup program that no Windows would run is named and
// not started, and a folder in its place fails with the system's message.
TEST(LaunchSetup, OnlyAWholeWindowsProgramIsStarted) {
    TestApp t;
    TempDir client;
    set_client(t, client.path().string());
    const std::string& program = test::windows_program_64();
    const char* refusal = "SWGEmu_Setup.exe is not a whole Windows program: run Install from SWG again.";
    const fs::path setup = client / "SWGEmu_Setup.exe";
    // Three refusals: a real program cut to its first 4096 bytes, a short text and an empty file;
    // the byte count printed with a failure tells the cases apart.
    for (const std::string& bytes : {program.substr(0, 4096), std::string("setup\n"), std::string()}) {
        write_file(setup, bytes);
        EXPECT_EQ(launch_setup(t.handle()), error(refusal)) << bytes.size() << " bytes";
    }
    fs::remove(setup);
    // A folder under the program's name is not reported as a broken program; the system's own
    // message is passed on and nothing is started.
    fs::create_directories(setup);
    EXPECT_EQ(launch_setup(t.handle()), error("Is a directory (os error 21)"));
    EXPECT_TRUE(t.setups.empty());
    fs::remove(setup);
    // Bytes appended after a whole program do not make it refused, and it is started once.
    write_file(setup, program + "appended");
    EXPECT_EQ(launch_setup(t.handle()), OK);
    EXPECT_EQ(t.setups.size(), 1u);
}

TEST(OpenClientFolder, OpensOnlyAnExistingFolder) {
    TestApp t;
    TempDir client;
    // The same message covers a path never saved, a path that does not exist and a path that is a
    // regular file.
    EXPECT_EQ(open_client_folder(t.handle()), error("Client folder not set or does not exist."));
    set_client(t, (client / "missing").string());
    EXPECT_EQ(open_client_folder(t.handle()), error("Client folder not set or does not exist."));
    // A file, even one named like a program, is not a folder and cannot be opened.
    write_file(client / "file.exe", "MZ");
    set_client(t, (client / "file.exe").string());
    EXPECT_EQ(open_client_folder(t.handle()), error("Client folder not set or does not exist."));
    // None of the three refusals reached the opener.
    EXPECT_TRUE(t.opened.empty());

    set_client(t, client.path().string());
    EXPECT_EQ(open_client_folder(t.handle()), OK);
    EXPECT_EQ(t.opened, std::vector<std::string>{client.path().string()});
    t.open_error = "No application is registered as handling this file";
    EXPECT_EQ(open_client_folder(t.handle()), error("No application is registered as handling this file"));
}

TEST(OpenExternal, OnlyTheProjectsOwnLinks) {
    struct Case {
        std::string url;
        bool allowed;
    };
    // Only https with the exact host is allowed, followed by a slash, a path, a query or a
    // fragment; the first host is refused bare while the second is accepted bare. A host that
    // merely begins with an allowed name, text before an @, an upper-case scheme, a leading space,
    // plain http, an empty string and a file URL are all refused.
    const Case cases[] = {
        {"https://discord.gg/", true},
        {"https://discord.gg/abc123", true},
        {"https://swghalvorn.com", true},
        {"https://swghalvorn.com/", true},
        {"https://swghalvorn.com/news?id=1#top", true},
        {"https://swghalvorn.com?x", true},
        {"https://swghalvorn.com#x", true},
        {"https://swghalvorn.com.evil.example", false},
        {"https://swghalvorn.community", false},
        {"https://swghalvorn.com@evil.example", false},
        {"https://discord.gg", false},
        {"HTTPS://discord.gg/abc", false},
        {" https://discord.gg/abc", false},
        {"http://swghalvorn.com", false},
        {"", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        // A fresh TestApp per case keeps the opened list to this URL alone.
        TestApp t;
        EXPECT_EQ(open_external(t.handle(), c.url), c.allowed ? OK : error("URL not allowed.")) << c.url;
        EXPECT_EQ(t.opened.size(), c.allowed ? 1u : 0u) << c.url;
        if (c.allowed) {
            // An allowed link is handed to the opener exactly as given.
            EXPECT_EQ(t.opened[0], c.url);
        }
    }
    // An allowed link whose opener fails returns the opener's message.
    TestApp t;
    t.open_error = "Operation not supported";
    EXPECT_EQ(open_external(t.handle(), "https://discord.gg/x"), error("Operation not supported"));
}

}  // namespace
}  // namespace halvorn

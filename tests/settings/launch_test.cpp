/*
 * Exercises launch_game and its helpers against a TestApp that records started programs instead of
 * running them, inside a temporary client folder, with helpers that cause real file-system faults:
 * a file-size limit, a small full tmpfs, a read-only mount and special nodes. The Launch fixture
 * keeps a Config pointing at a "client" folder; launch() saves it and then launches, so each call
 * sees the settings the test just set. A launch chooses a program in the folder, records its name
 * in the settings, writes or edits the three client configuration files, may copy the program
 * under a clock-based name, and starts it. The tests fix which failures refuse the launch with a
 * message and which are passed over so that the client still starts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/launch.hpp"
#include "support/file_size_limit.hpp"
#include "support/small_fs.hpp"
#include "support/special_nodes.hpp"
#include "support/test_app.hpp"
#include "support/windows_programs.hpp"

namespace halvorn {
namespace {

using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;

namespace stdfs = std::filesystem;

class Launch : public ::testing::Test {
protected:
    // Members are built before SetUp, so client_ already exists here; the folder is made now so
    // that tests expecting an empty folder start from one.
    void SetUp() override {
        config.clientPath = client_dir().string();
        stdfs::create_directories(client_dir());
    }
    fs::path client_dir() const { return client_.path() / "client"; }
    // ASSERT_TRUE in a void member returns only from store, so a failed save does not stop the
    // test by itself.
    void store() { ASSERT_TRUE(save_config_file(t.handle(), config)); }
    // Calls that use launch_game directly skip the save and reuse the settings last stored,
    // including a program name recorded by an earlier launch.
    Json launch() {
        store();
        return launch_game(t.handle());
    }
    // Reads raw bytes; the expected texts below carry no final newline, so one added by the writer
    // would fail the comparison.
    std::string cfg(const char* name) const { return read_file(client_dir() / name); }

    TestApp t;
    Config config;
    TempDir client_;
};

const Json OK = Json{{"success", true}};

TEST_F(Launch, FirstLaunchWritesTheThreeTemplatesRecordsAndStartsTheProgram) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    config.saveUsername = true;
    config.savedUsername = "Lena";
    EXPECT_EQ(launch(), OK);
    // The login file holds the saved name, the port and SERVER_HOST from the included headers,
    // then a Station section.
    const std::string host(SERVER_HOST);
    EXPECT_EQ(cfg("swgemu_login.cfg"),
              "[ClientGame]\nstation_username=Lena\nloginServerPort0=44453\n"
              "loginServerAddress0=" +
                  host + "\n[Station]\nsubscriptionFeatures=1");
    // The name reaches user.cfg as loginClientID only because saving is on and the name is usable.
    EXPECT_EQ(cfg("user.cfg"), "[ClientGame]\nloginClientID=Lena");
    // The zoom is written with six decimals and the frame rate as a whole number; 64 and 60 are
    // what a Config not otherwise set carries here.
    EXPECT_EQ(cfg("options.cfg"),
              "[ClientGame]\nfreeChaseCameraMaximumZoom=64.000000\nmaximumFps=60\n[ClientGraphics]");
    // The chosen program's name is saved in the settings.
    EXPECT_EQ(load_config(t.handle()).clientExeName, "SWGEmu.exe");
    ASSERT_EQ(t.started.size(), 1u);
    EXPECT_EQ(t.started[0].program, client_dir() / "SWGEmu.exe");
    EXPECT_EQ(t.started[0].working_dir, client_dir());

    // A second launch replaces the lines in place.
    const std::string login = cfg("swgemu_login.cfg"), options = cfg("options.cfg");
    EXPECT_EQ(launch_game(t.handle()), OK);
    EXPECT_EQ(cfg("swgemu_login.cfg"), login);
    EXPECT_EQ(cfg("options.cfg"), options);
}

TEST_F(Launch, WithoutAUserNameTheUserFileKeepsItsTemplateAndOldNamesStay) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    write_file(client_dir() / "swgemu_login.cfg", "[ClientGame]\nstation_username=Old\n");
    // Saving off, an empty name, and names holding a line feed, a carriage return, a control byte
    // or a two-byte UTF-8 control character are all refused. In every case user.cfg keeps its bare
    // template and the old station_username line stays.
    const std::pair<bool, std::string> cases[] = {{false, "Lena"},  {true, ""},      {true, "Le\nna"},
                                                  {true, "Le\rna"}, {true, "a\x01"}, {true, "a\xC2\x85"}};
    for (const auto& [save, name] : cases) {
        // Removing user.cfg each round makes its content the product of this launch alone.
        stdfs::remove(client_dir() / "user.cfg");
        config.saveUsername = save;
        config.savedUsername = name;
        EXPECT_EQ(launch(), OK);
        EXPECT_EQ(cfg("user.cfg"), "[ClientGame]\n") << name;
        EXPECT_NE(cfg("swgemu_login.cfg").find("station_username=Old"), std::string::npos) << name;
        // No part of a refused name reaches the login file.
        EXPECT_EQ(cfg("swgemu_login.cfg").find("Le"), std::string::npos) << name;
    }
}

TEST_F(Launch, ProgramChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> present;
        std::string recorded, chosen;
    };
    // A recorded name is used only when it exists and is a plain file name in the folder;
    // otherwise a known name is detected, and SWGEmu.exe is preferred when both known names are
    // present. A name with "..", a folder part or a line break is passed over even though the file
    // exists.
    const Case cases[] = {
        {"recorded name that exists", {"Custom.exe", "SWGEmu.exe"}, "Custom.exe", "Custom.exe"},
        {"recorded name gone", {"SWGClient.exe"}, "Gone.exe", "SWGClient.exe"},
        {"both present, none recorded", {"SWGClient.exe", "SWGEmu.exe"}, "", "SWGEmu.exe"},
        {"recorded name leading out of the folder", {"SWGEmu.exe"}, "../outside.exe", "SWGEmu.exe"},
        {"recorded name with a folder part", {"SWGEmu.exe", "sub/x.exe"}, "sub/x.exe", "SWGEmu.exe"},
        {"recorded name with a line break", {"SWGEmu.exe", "a\nb.exe"}, "a\nb.exe", "SWGEmu.exe"},
    };
    // A real program sits beside the client folder, so the "../" case would find one if the
    // recorded name were followed.
    write_file(client_.path() / "outside.exe", test::windows_program_64());
    for (const auto& c : cases) {
        // Each case rebuilds the folder and clears started, so index 0 is always this case's
        // start.
        stdfs::remove_all(client_dir());
        for (const auto& file : c.present) write_file(client_dir() / file, test::windows_program_64());
        config.clientExeName = c.recorded;
        t.started.clear();
        EXPECT_EQ(launch(), OK) << c.name;
        ASSERT_EQ(t.started.size(), 1u) << c.name;
        EXPECT_EQ(t.started[0].program, client_dir() / c.chosen) << c.name;
        // The choice is also saved, replacing a stale or refused name.
        EXPECT_EQ(load_config(t.handle()).clientExeName, c.chosen) << c.name;
    }
}

TEST_F(Launch, RefusalsWriteNothing) {
    config.clientPath.clear();
    // With the path cleared, the launch is refused before any look at the folder.
    EXPECT_EQ(launch(), (Json{{"success", false}, {"error", "Client folder not set."}}));
    config.clientPath = client_dir().string();
    EXPECT_EQ(launch(), (Json{{"success", false}, {"error", "SWGEmu.exe not found in your Client Directory."}}));
    // A refusal for a missing program writes no configuration file, records no name and starts
    // nothing.
    EXPECT_TRUE(stdfs::is_empty(client_dir()));
    EXPECT_EQ(load_config(t.handle()).clientExeName, "");
    EXPECT_TRUE(t.started.empty());
}

TEST_F(Launch, AFailedStartIsReportedWithTheSystemMessage) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    t.start_error = "Permission denied (os error 13)";
    // The fake starter's message is returned unchanged.
    EXPECT_EQ(launch(), (Json{{"success", false}, {"error", "Permission denied (os error 13)"}}));
    // The name is recorded and the files written even so.
    EXPECT_EQ(load_config(t.handle()).clientExeName, "SWGEmu.exe");
    EXPECT_TRUE(stdfs::exists(client_dir() / "options.cfg"));
}

// The program's name cannot be recorded: the client starts all the same, and
// the reason goes to standard error, not into the page's answer.
TEST_F(Launch, AnUnsavedProgramNameIsReportedOnStandardErrorAndTheClientStarts) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    store();
    // The settings' bytes as stored, to show that the failed save below leaves them untouched.
    const std::string before = read_file(t.config_file());
    // Too small for the settings file, large enough for the captured line.
    constexpr std::size_t limit_bytes = 128;
    // If the settings ever fit in 128 bytes, the limit would not make the save fail and the test
    // would prove nothing.
    ASSERT_GT(before.size(), limit_bytes);
    testing::internal::CaptureStderr();
    Json answer;
    {
        // The limit lives only in this block, so it is gone before the capture is read back and
        // before the second launch.
        test::FileSizeLimit limit(limit_bytes);
        answer = launch_game(t.handle());
    }
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, OK);
    ASSERT_EQ(t.started.size(), 1u);
    EXPECT_EQ(t.started[0].program, client_dir() / "SWGEmu.exe");
    // The save's failure is written as one line naming the system error, while the answer stays
    // OK.
    EXPECT_EQ(diagnostics, "Could not save the settings: File too large (os error 27)\n");
    EXPECT_EQ(read_file(t.config_file()), before);

    // Saved, nothing is said.
    testing::internal::CaptureStderr();
    // Without the limit the name is saved and nothing is written to standard error.
    EXPECT_EQ(launch_game(t.handle()), OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(load_config(t.handle()).clientExeName, "SWGEmu.exe");
}

TEST_F(Launch, SeveralInstancesStartFreshCopies) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    config.multiInstance = true;
    // The clock value becomes part of the copy's name, so two values give two separate copies.
    t.clock_ms = 1700000000123;
    EXPECT_EQ(launch(), OK);
    t.clock_ms = 1700000000999;
    EXPECT_EQ(launch_game(t.handle()), OK);
    ASSERT_EQ(t.started.size(), 2u);
    EXPECT_EQ(t.started[0].program, client_dir() / "SWGEmu_instance_1700000000123.exe");
    EXPECT_EQ(t.started[1].program, client_dir() / "SWGEmu_instance_1700000000999.exe");
    EXPECT_EQ(t.started[0].working_dir, client_dir());
    // Each copy holds the program's own bytes and is started from the client folder.
    EXPECT_EQ(read_file(t.started[0].program), test::windows_program_64());
    EXPECT_EQ(read_file(t.started[1].program), test::windows_program_64());
}

TEST_F(Launch, AFailedStartOfTheCopyIsReportedAndTheCopyRemoved) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    config.multiInstance = true;
    t.start_error = "Exec format error (os error 8)";
    EXPECT_EQ(launch(), (Json{{"success", false}, {"error", "Exec format error (os error 8)"}}));
    // The copy made for this start is removed once the start fails; the clock is unchanged, so the
    // name is the same one the launch used.
    EXPECT_FALSE(stdfs::exists(client_dir() / ("SWGEmu_instance_" + std::to_string(t.clock_ms) + ".exe")));
}

TEST_F(Launch, WhenTheCopyCannotBeMadeTheProgramItselfStarts) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    // A non-empty folder where the copy would go: the copy cannot replace it.
    write_file(client_dir() / ("SWGEmu_instance_" + std::to_string(t.clock_ms) + ".exe") / "x", "");
    config.multiInstance = true;
    // The copy fails without a message and the original program is started instead.
    EXPECT_EQ(launch(), OK);
    ASSERT_EQ(t.started.size(), 1u);
    EXPECT_EQ(t.started[0].program, client_dir() / "SWGEmu.exe");
}

TEST_F(Launch, OnlyARegularFileIsStartedOrCopied) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& program)> make;
        std::string error;  // "" when it starts
    };
    // A folder gives the system's directory message and a pipe gives permission denied; a link to
    // a folder is refused as the folder, and a link to a real program is followed and started.
    // Each case is tried with and without instance copies.
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { stdfs::create_directories(p / "inside"); },
         "Is a directory (os error 21)"},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "Permission denied (os error 13)"},
        {"a link to a folder",
         [this](const fs::path& p) {
             stdfs::create_directories(client_dir() / "data");
             stdfs::create_directory_symlink(client_dir() / "data", p);
         },
         "Is a directory (os error 21)"},
        {"a link to a file",
         [this](const fs::path& p) {
             write_file(client_dir() / "real.exe", test::windows_program_64());
             stdfs::create_symlink(client_dir() / "real.exe", p);
         },
         ""},
    };
    for (const bool instances : {false, true}) {
        for (const auto& c : cases) {
            stdfs::remove_all(client_dir());
            stdfs::create_directories(client_dir());
            // The node takes the program's own name, so detection has no other program to fall
            // back on.
            c.make(client_dir() / "SWGEmu.exe");
            config.multiInstance = instances;
            t.started.clear();
            const std::string what = std::string(c.name) + (instances ? ", instances" : "");
            if (c.error.empty()) {
                EXPECT_EQ(launch(), OK) << what;
                EXPECT_EQ(t.started.size(), 1u) << what;
                continue;
            }
            EXPECT_EQ(launch(), (Json{{"success", false}, {"error", c.error}})) << what;
            EXPECT_TRUE(t.started.empty()) << what;
            // A refusal leaves no instance copy behind either.
            EXPECT_FALSE(stdfs::exists(client_dir() / ("SWGEmu_instance_" + std::to_string(t.clock_ms) + ".exe")))
                << what;
        }
    }
}

// A program that no Windows would run is named, with the install that brings
// it back; nothing is started and no instance copy made of it.
TEST_F(Launch, OnlyAWholeWindowsProgramIsStartedOrCopied) {
    const std::string& program = test::windows_program_64();
    const std::string refusal = "SWGEmu.exe is not a whole Windows program: run Install from SWG again.";
    struct Case {
        const char* name;
        std::string bytes;
        bool starts;
    };
    // Bytes appended after a whole program are accepted; a program cut at 4 KiB, one missing its
    // final byte, a text, an error page and an empty file are refused.
    const Case cases[] = {
        {"whole, with bytes appended", program + "appended", true},
        {"cut at 4 KiB", program.substr(0, 4096), false},
        {"one byte short of its last section", program.substr(0, program.size() - 1), false},
        {"a text file", "not a program\n", false},
        {"an HTML page", "<html><body>502 Bad Gateway</body></html>", false},
        {"empty", "", false},
    };
    for (const bool instances : {false, true}) {
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + (instances ? ", instances" : "");
            stdfs::remove_all(client_dir());
            write_file(client_dir() / "SWGEmu.exe", c.bytes);
            config.multiInstance = instances;
            t.started.clear();
            if (c.starts) {
                EXPECT_EQ(launch(), OK) << what;
                EXPECT_EQ(t.started.size(), 1u) << what;
                continue;
            }
            EXPECT_EQ(launch(), (Json{{"success", false}, {"error", refusal}})) << what;
            EXPECT_TRUE(t.started.empty()) << what;
            // The configuration files are written before the program is refused, yet no instance
            // copy appears beside them.
            EXPECT_EQ(test::names_in(client_dir()),
                      (std::set<std::string>{"SWGEmu.exe", "options.cfg", "swgemu_login.cfg", "user.cfg"}))
                << what << ": a copy was made";
        }
    }
}

// A configuration file that cannot be written keeps its content and the
// launch goes on with the next file; the client is started all the same.
TEST_F(Launch, ConfigurationFilesThatCannotBeWrittenAreLeftAndTheClientStarts) {
    struct Case {
        const char* name;
        bool instances;
        // Gives the client folder; `block` then makes writes there fail and
        // holds the fault while it lives, or says why it could not.
        std::function<fs::path()> folder;
        std::function<std::shared_ptr<void>(const fs::path& client, std::string& error)> block;
        bool user_cfg_created;  // its 13-byte template still fits
        std::string started;    // the program started
    };
    // A 256 KiB tmpfs for the full-disk case, held by this pointer so it stays mounted after each
    // case drops its own reference.
    auto disk = std::make_shared<test::SmallTmpfs>(256 * 1024);
    // A 16-byte file-size limit with and without copies, a full small disk and a read-only mount:
    // in each the two existing files keep their text and the original program starts, as no copy
    // can be written. Only under the size limit does the 13-byte user.cfg template get created.
    const Case cases[] = {
        {"file-size limit", false, [this] { return client_dir(); },
         [](const fs::path&, std::string&) { return std::make_shared<test::FileSizeLimit>(16); }, true, "SWGEmu.exe"},
        // The program is larger than the limit as well: no copy of it can be made.
        {"file-size limit, instances", true, [this] { return client_dir(); },
         [](const fs::path&, std::string&) { return std::make_shared<test::FileSizeLimit>(16); }, true, "SWGEmu.exe"},
        {"full disk, instances", true, [&] { return disk->path() / "client"; },
         [&](const fs::path&, std::string& error) -> std::shared_ptr<void> {
             // When the tmpfs cannot be mounted, the reason goes back through error and the case
             // is skipped.
             if (!disk->mounted())
                 error = "no small disk: " + disk->error();
             else
                 disk->fill();
             return disk;
         },
         false, "SWGEmu.exe"},
        {"read-only folder, instances", true, [this] { return client_dir(); },
         [](const fs::path& client, std::string& error) -> std::shared_ptr<void> {
             auto mount = std::make_shared<test::ReadOnlyMount>(client);
             if (!mount->mounted()) error = "no read-only mount: " + mount->error();
             return mount;
         },
         false, "SWGEmu.exe"},
    };
    // Collects the reasons a fault could not be set up; the final check fails the test if any were
    // skipped.
    std::string not_made;
    for (const auto& c : cases) {
        const fs::path client = c.folder();
        stdfs::remove_all(client);
        write_file(client / "SWGEmu.exe", test::windows_program_64());
        write_file(client / "options.cfg", "[ClientGame]\nmaximumFps=30\n");
        write_file(client / "swgemu_login.cfg", "[ClientGame]\n");
        config.clientPath = client.string();
        config.multiInstance = c.instances;
        // The settings are saved before the fault is put in place, because the fault would make
        // this save fail as well.
        store();
        t.started.clear();
        {
            std::string error;
            // The fault is held only for this block, so the checks below read the folder with it
            // lifted.
            auto fault = c.block(client, error);
            if (!error.empty()) {
                not_made += error + "; ";
                continue;
            }
            EXPECT_EQ(launch_game(t.handle()), OK) << c.name;
        }
        ASSERT_EQ(t.started.size(), 1u) << c.name;
        EXPECT_EQ(t.started[0].program, client / c.started) << c.name;
        EXPECT_EQ(read_file(client / "options.cfg"), "[ClientGame]\nmaximumFps=30\n") << c.name;
        EXPECT_EQ(read_file(client / "swgemu_login.cfg"), "[ClientGame]\n") << c.name;
        EXPECT_EQ(stdfs::exists(client / "user.cfg"), c.user_cfg_created) << c.name;
        for (const auto& entry : stdfs::directory_iterator(client))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".launcher-temp")) << c.name << entry.path();
    }
    // Every case needs its real failure: a machine that cannot make one fails the test.
    EXPECT_TRUE(not_made.empty()) << not_made;
}

// A player's links to another folder (a synced one, say) stay links: the
// files they lead to get the new text, one that does not exist yet is
// created, and no temporary is left anywhere.
TEST_F(Launch, LinkedSettingsAndConfigurationFilesStayLinks) {
    const fs::path synced = client_.path() / "synced";
    // value() throws if the app has no settings path, ending the test before any link is made.
    const fs::path settings = config_path(t.handle()).value();
    write_file(synced / "settings.json", "{}");
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    stdfs::create_directories(settings.parent_path());
    stdfs::create_symlink(synced / "settings.json", settings);
    struct Linked {
        const char* name;
        fs::path link;         // relative to the client folder, as a player may write it
        const char* existing;  // the target's text before, nullptr when it does not exist
        const char* after;     // its text after, nullptr when it cannot be created
    };
    // An existing target gets the new text, a missing target whose folder exists is created, and
    // one under a missing folder is not created while the launch goes on.
    const Linked links[] = {
        {"options.cfg", "../synced/options.cfg", "[ClientGame]\n",
         "[ClientGame]\nfreeChaseCameraMaximumZoom=64.000000\nmaximumFps=90"},
        {"user.cfg", "../synced/user.cfg", nullptr, "[ClientGame]\nloginClientID=Lena"},
        // Its folder is missing: the write fails and the launch goes on.
        {"swgemu_login.cfg", "../synced/not-synced-yet/login.cfg", nullptr, nullptr},
    };
    for (const Linked& l : links) {
        if (l.existing) write_file(client_dir() / l.link, l.existing);
        // Links are made relative to the client folder, and read_symlink must return them
        // unchanged afterwards.
        stdfs::create_symlink(l.link, client_dir() / l.name);
    }

    config.fps = 90;
    config.saveUsername = true;
    config.savedUsername = "Lena";
    // Saving through the JSON form answers true and writes through the settings link.
    EXPECT_EQ(save_config(t.handle(), config_to_json(config)), Json(true));
    EXPECT_EQ(launch_game(t.handle()), OK);
    EXPECT_EQ(t.started.size(), 1u);

    EXPECT_TRUE(stdfs::is_symlink(settings));
    EXPECT_EQ(load_config(t.handle()).fps, 90u);
    // The program name recorded by the launch lands in the link's target, so the link was not
    // replaced by a new file.
    EXPECT_NE(read_file(synced / "settings.json").find("\"clientExeName\": \"SWGEmu.exe\""), std::string::npos);
    for (const Linked& l : links) {
        EXPECT_TRUE(stdfs::is_symlink(client_dir() / l.name)) << l.name;
        EXPECT_EQ(stdfs::read_symlink(client_dir() / l.name), l.link) << l.name;
        if (l.after)
            EXPECT_EQ(read_file(client_dir() / l.link), l.after) << l.name;
        else
            EXPECT_FALSE(stdfs::exists(client_dir() / l.link)) << l.name;
    }
    // A missing folder on a link's path is never created.
    EXPECT_FALSE(stdfs::exists(synced / "not-synced-yet"));
    // The settings folder, the client folder and the synced folder are all checked for leftover
    // temporaries.
    for (const fs::path& folder : {settings.parent_path(), client_dir(), synced})
        for (const auto& entry : stdfs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".launcher-temp")) << entry.path();
}

// The client's configuration files in the place of a pipe, socket, device or
// folder, or at the end of links to one, are left as the very nodes they are
// and the client starts; no temporary is left in either folder.
TEST_F(Launch, ConfigurationFilesThatAreNodesItselfOrAtTheEndOfLinksAreLeftAndTheClientStarts) {
    const char* const names[] = {"swgemu_login.cfg", "user.cfg", "options.cfg"};
    config.saveUsername = true;
    config.savedUsername = "Lena";
    // Each node kind is tried both in place of the three files and at the end of a chain of two
    // links from another temporary folder.
    for (const test::NodeCase& node : test::NODE_CASES) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(node.name) + (linked ? " at the end of two links" : " itself"));
            stdfs::remove_all(client_dir());
            write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
            TempDir elsewhere;
            std::vector<test::NodeIdentity> before;
            for (const char* name : names) {
                const fs::path at = (linked ? elsewhere.path() : client_dir()) / name;
                test::make_node(node.kind, at);
                if (linked) test::link_chain(client_dir() / name, at);
                // The node's identity before the launch, compared after it to show the node was
                // neither replaced nor rewritten.
                before.push_back(test::identity_of(at));
            }
            // Listings of both folders, so that any file added or removed by the launch shows up.
            const auto client = test::names_in(client_dir()), beside = test::names_in(elsewhere.path());
            t.started.clear();

            EXPECT_EQ(launch(), OK);
            EXPECT_EQ(t.started.size(), 1u);
            for (std::size_t i = 0; i < std::size(names); ++i)
                EXPECT_EQ(test::identity_of((linked ? elsewhere.path() : client_dir()) / names[i]), before[i])
                    << names[i];
            EXPECT_EQ(test::names_in(client_dir()), client);
            EXPECT_EQ(test::names_in(elsewhere.path()), beside);
        }
    }
}

TEST(InstanceCopyName, StripsEveryTrailingLowerCaseExe) {
    // Every trailing lower-case ".exe" is removed before "_instance_<n>.exe" is added; "a.exe.exe"
    // loses both, ".EXE" stays as part of the base, and a name with no extension still gets one.
    EXPECT_EQ(instance_copy_name("SWGEmu.exe", 42), "SWGEmu_instance_42.exe");
    EXPECT_EQ(instance_copy_name("a.exe.exe", 7), "a_instance_7.exe");
    EXPECT_EQ(instance_copy_name("A.EXE", 7), "A.EXE_instance_7.exe");
    EXPECT_EQ(instance_copy_name("plain", 0), "plain_instance_0.exe");
}

TEST_F(Launch, GraphicsValuesAndFilesThatAreLeftAlone) {
    write_file(client_dir() / "SWGEmu.exe", test::windows_program_64());
    // The byte 0xFF is not valid UTF-8; user.cfg is left byte for byte even though saving a name
    // is on.
    write_file(client_dir() / "user.cfg", "[ClientGame]\nx=\xFF\n");
    // With CRLF line ends and no ClientGame section, the maximumFps line is rewritten where it
    // stands, the line ends become LF and no zoom line is added.
    write_file(client_dir() / "options.cfg", "[Other]\r\nmaximumFps=1\r\n");
    stdfs::create_directories(client_dir() / "swgemu_login.cfg");  // a folder: left alone, launch goes on
    config.fps = 0;
    // Neither value is clamped: a frame rate of 0 and the largest 32-bit zoom are written as
    // given, the zoom with six decimals.
    config.cameraZoom = 4294967295u;
    config.saveUsername = true;
    config.savedUsername = "Lena";
    EXPECT_EQ(launch(), OK);
    EXPECT_EQ(cfg("user.cfg"), "[ClientGame]\nx=\xFF\n");
    EXPECT_EQ(cfg("options.cfg"), "[Other]\nmaximumFps=0");
    write_file(client_dir() / "options.cfg", "[ClientGame]\n");
    EXPECT_EQ(launch_game(t.handle()), OK);
    EXPECT_EQ(cfg("options.cfg"), "[ClientGame]\nfreeChaseCameraMaximumZoom=4294967295.000000\nmaximumFps=0");
    // The folder under the login file's name is left as it was, and both launches still started
    // the client.
    EXPECT_TRUE(stdfs::is_directory(client_dir() / "swgemu_login.cfg"));
    EXPECT_EQ(t.started.size(), 2u);
}

TEST_F(Launch, IsClientReady) {
    struct Case {
        const char* name;
        std::string client_path, recorded;
        std::vector<std::string> present;
        bool ready;
    };
    const std::string dir = client_dir().string();
    // A missing path or a missing folder is not ready; a present recorded program or a detected
    // known name is. A folder named like the known program also counts, files with no program do
    // not, and a recorded name leading out of the folder is not followed even though a program
    // exists there.
    const Case cases[] = {
        {"no client folder", "", "", {}, false},
        {"folder gone", dir + "/gone", "SWGEmu.exe", {}, false},
        {"recorded program present", dir, "Mine.exe", {"Mine.exe"}, true},
        {"detected program", dir, "Gone.exe", {"SWGClient.exe"}, true},
        {"a folder named like the program counts", dir, "", {"SWGEmu.exe/"}, true},
        {"nothing to start", dir, "", {"readme.txt"}, false},
        {"recorded name outside the folder", dir, "../outside.exe", {}, false},
    };
    write_file(client_.path() / "outside.exe", test::windows_program_64());
    for (const auto& c : cases) {
        stdfs::remove_all(client_dir());
        stdfs::create_directories(client_dir());
        for (const auto& file : c.present) {
            // A trailing slash marks an entry to be made as a folder rather than a program file.
            if (file.ends_with('/'))
                stdfs::create_directories(client_dir() / file.substr(0, file.size() - 1));
            else
                write_file(client_dir() / file, test::windows_program_64());
        }
        config.clientPath = c.client_path;
        config.clientExeName = c.recorded;
        store();
        EXPECT_EQ(is_client_ready(t.handle()), Json(c.ready)) << c.name;
    }
}

}  // namespace
}  // namespace halvorn

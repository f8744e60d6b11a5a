/*
 * Tests client_folder, which checks the recorded client path against one of three needs. "set"
 * means something is recorded. "present" means something exists at the path, after following
 * links. "folder" means a folder exists there. The form that takes an app handle loads the saved
 * settings on each call, so a save is seen at once.
 */
#include <gtest/gtest.h>

#include "settings/client.hpp"
#include "settings/config.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::TempDir;
using test::write_file;

// The set and present needs share this first text; only the folder need gives the second.
constexpr std::string_view NOT_SET = "Client folder not set.";
constexpr std::string_view NOT_A_FOLDER = "Client folder not set or does not exist.";

// Each need against every kind of recorded path: the folder itself when it
// meets the need, else that need's one text.
TEST(ClientFolder, EachNeedPassesWhatItAllowsWithItsOwnText) {
    TempDir d;
    write_file(d / "file", "");
    fs::create_directories(d / "folder");
    fs::create_symlink(d / "folder", d / "folder-link");
    // A dangling link counts as nothing there, because the presence check follows the link to its
    // missing end.
    fs::create_symlink(d / "missing", d / "dangling");
    struct Case {
        const char* name;
        std::string path;
        bool set, present, folder;  // whether each need passes
    };
    const Case cases[] = {
        {"nothing recorded", "", false, false, false},
        {"nothing there", (d / "missing").string(), true, false, false},
        {"a dangling link", (d / "dangling").string(), true, false, false},
        {"a file", (d / "file").string(), true, true, false},
        {"a folder", (d / "folder").string(), true, true, true},
        {"a link to a folder", (d / "folder-link").string(), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        config.clientPath = c.path;
        // The three needs are checked separately against the same record, and each passes or fails
        // on its own.
        const std::pair<ClientFolderNeed, bool> needs[] = {{ClientFolderNeed::set, c.set},
                                                           {ClientFolderNeed::present, c.present},
                                                           {ClientFolderNeed::folder, c.folder}};
        for (const auto& [need, passes] : needs) {
            const auto folder = client_folder(config, need);
            if (passes) {
                ASSERT_TRUE(folder) << folder.error();
                EXPECT_EQ(*folder, fs::path(c.path));
            } else {
                ASSERT_FALSE(folder);
                EXPECT_EQ(folder.error(), need == ClientFolderNeed::folder ? NOT_A_FOLDER : NOT_SET);
            }
        }
    }
}

TEST(ClientFolder, TheHandleReadsTheSettingsAfresh) {
    test::TestApp t;
    TempDir d;
    // Before anything is saved, the default record has no path, so even the weakest need fails.
    EXPECT_EQ(client_folder(t.handle(), ClientFolderNeed::set).error(), NOT_SET);
    Config config;
    config.clientPath = d.path().string();
    ASSERT_TRUE(save_config_file(t.handle(), config));
    // Saving a real folder makes the strictest need pass on the very next call, without any reload
    // step.
    EXPECT_EQ(client_folder(t.handle(), ClientFolderNeed::folder).value(), d.path());
}

}  // namespace
}  // namespace halvorn

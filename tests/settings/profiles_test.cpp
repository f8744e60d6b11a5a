/*
 * Tests the settings commands that list, migrate and copy profiles and presets. The Profiles
 * fixture saves a config whose clientPath is a temp folder, so profiles sit at
 * <client>/profiles/<account>/<server> and presets under the app's data folder. Commands answer in
 * Json: arrays for listings, success with filesCopied for copies, and otherwise the failure shape
 * built here. Each name in the two bad-name lists must be refused as not found without touching
 * any file. A TestApp with no saved config stands for an app whose client folder is unset.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::read_file;
using test::TempDir;
using test::TestApp;
using test::write_file;
namespace stdfs = std::filesystem;

class Profiles : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so client already exists when its path goes into the
    // config.
    void SetUp() override {
        Config c;
        c.clientPath = client.path().string();
        // The ASSERT ends the test here if the config can't be written, since every command reads
        // clientPath from it.
        ASSERT_TRUE(save_config_file(t.handle(), c));
    }
    // name may span folders, such as "alpha/beta/keys".
    fs::path profile(const std::string& name) const { return client / "profiles" / name; }
    const AppHandle app() const { return t.handle(); }

    // t is built before client, so client's temp folder is removed first when the fixture ends.
    TestApp t;
    TempDir client;
};

// The exact shape every refusal and system failure is compared against.
Json failure(const std::string& text) { return Json{{"success", false}, {"error", text}}; }

// Names the page might send that must never reach outside the profiles or presets folder.
const std::vector<std::string> BAD_PROFILE_NAMES = {
    "",
    "alpha",
    "alpha/beta/gamma",
    "/beta",
    "alpha/",
    "../beta",
    "alpha/..",
    "./beta",
    "alpha/.",
    "alpha\\x/beta",
    "C:/beta",
    "alpha/C:",
    "al\npha/beta",
    std::string("alpha/be\0ta", 11),
    "alpha/b\x7F",
};
// A preset name is one path part: separators, "." and "..", a drive, empty text and control
// characters, NUL included, are all refused.
const std::vector<std::string> BAD_PRESET_NAMES = {
    "", ".", "..", "a/b", "a\\b", "C:", "a\rb", std::string("a\0b", 3), "\x1b", "a\xC2\x85",
};

// Only server folders inside account folders are listed. The stray file, the empty account delta
// and the linked account epsilon add nothing, and names that aren't valid UTF-8 come back with
// U+FFFD.
TEST_F(Profiles, ListsServerFoldersOfAccountFolders) {
    write_file(profile("alpha/beta/4711_keys"), "");
    write_file(profile("alpha/beta/settings"), "");
    write_file(profile("alpha/gamma/plain"), "");
    stdfs::create_directories(profile("delta"));
    stdfs::create_directory_symlink(profile("alpha"), profile("epsilon"));
    write_file(profile("stray-file"), "");
    stdfs::create_directories(profile("odd\xFF/s\xFE"));

    Json answer = get_profiles_cmd(app());
    // The replace handler keeps dump from throwing on bad UTF-8 while it builds the failure
    // message.
    ASSERT_EQ(answer.size(), 3u) << answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Sorted by name because listing order is the system's.
    std::sort(answer.begin(), answer.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
    EXPECT_EQ(answer[2]["name"], "odd\xEF\xBF\xBD/s\xEF\xBF\xBD");
    // The odd entry is dropped so the other two can be compared as whole texts.
    answer.erase(2);
    // beta holds 4711_keys, so its characterId is "4711" and the display and description use it.
    // gamma has no such file, so characterId is null, displayName falls back to the server and the
    // description leaves out the Character ID part.
    EXPECT_EQ(answer[0].dump(),
              R"({"characterId":"4711","description":"Account: alpha  |  Server: beta  |  Character ID: 4711",)"
              R"("displayName":"alpha: 4711","meta":"beta","name":"alpha/beta","server":"beta","username":"alpha"})");
    EXPECT_EQ(answer[1].dump(),
              R"({"characterId":null,"description":"Account: alpha  |  Server: gamma","displayName":"alpha: gamma",)"
              R"("meta":"gamma","name":"alpha/gamma","server":"gamma","username":"alpha"})");
}

// The id is read from a folder's name as readily as from a file's.
TEST_F(Profiles, CharacterIdComesFromAnyKindOfEntry) {
    stdfs::create_directories(profile("a/s/99_x"));
    Json answer = get_profiles_cmd(app());
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["characterId"], "99");
}

// No profiles folder, a file in its place and an unset client folder all give an empty array
// rather than an error.
TEST_F(Profiles, EmptyListWhenThereIsNothingToList) {
    EXPECT_EQ(get_profiles_cmd(app()), Json::array());  // no profiles folder
    write_file(client / "profiles", "a file");
    EXPECT_EQ(get_profiles_cmd(app()), Json::array());
    TestApp unset;
    EXPECT_EQ(get_profiles_cmd(unset.handle()), Json::array());
}

// Only keys counts as copied: 100_char stays behind and the target's own 200_char survives.
// Migrating onto itself fails with EEXIST and leaves the source intact.
TEST_F(Profiles, MigrateCopiesInputSettingsAndKeepsTheTargetsCharacterFiles) {
    write_file(profile("alpha/beta/keys"), "src keys");
    write_file(profile("alpha/beta/100_char"), "src id");
    write_file(profile("omega/beta/200_char"), "dst id");
    write_file(profile("omega/beta/keys"), "dst keys");
    EXPECT_EQ(migrate_profile(app(), "alpha/beta", "omega/beta"), (Json{{"success", true}, {"filesCopied", 1}}));
    EXPECT_EQ(read_file(profile("omega/beta/keys")), "src keys");
    EXPECT_EQ(read_file(profile("omega/beta/200_char")), "dst id");
    EXPECT_FALSE(stdfs::exists(profile("omega/beta/100_char")));

    EXPECT_EQ(migrate_profile(app(), "alpha/beta", "alpha/beta"), failure("File exists (os error 17)"));
    EXPECT_EQ(read_file(profile("alpha/beta/keys")), "src keys");
}

// A missing source and a missing target give the same text, so the answer doesn't reveal which one
// was absent.
TEST_F(Profiles, MigrateRefusesMissingProfilesAndBadNames) {
    write_file(profile("alpha/beta/keys"), "k");
    stdfs::create_directories(profile("omega/beta"));
    const Json not_found = failure("Source or target profile not found.");
    EXPECT_EQ(migrate_profile(app(), "alpha/none", "omega/beta"), not_found);
    EXPECT_EQ(migrate_profile(app(), "alpha/beta", "omega/none"), not_found);
    // A profile folder reached through ".." would exist, so these prove the name rule.
    write_file(client / "keys", "outside");
    // Each bad name is tried as target and as source, and must fail on the name rule before any
    // path is opened.
    for (const auto& bad : BAD_PROFILE_NAMES) {
        EXPECT_EQ(migrate_profile(app(), "alpha/beta", bad), not_found) << bad;
        EXPECT_EQ(migrate_profile(app(), bad, "omega/beta"), not_found) << bad;
    }
    // Nothing reached the real target, and the file placed outside the profiles folder is
    // unchanged.
    EXPECT_TRUE(stdfs::is_empty(profile("omega/beta")));
    EXPECT_EQ(read_file(client / "keys"), "outside");
    TestApp unset;
    // With no client folder the refusal names that cause instead of a missing profile.
    EXPECT_EQ(migrate_profile(unset.handle(), "alpha/beta", "omega/beta"), failure("Client folder not set."));
}

class Presets : public Profiles {
protected:
    // Presets live in the app's data folder, apart from the client folder.
    fs::path presets() const { return t.data_dir() / "presets"; }
};

// Listing creates the presets folder when it is missing and shows only real folders, not the file
// or the link. A fresh app gets its folder too, yet no config file is written.
TEST_F(Presets, ListingCreatesTheFolderAndShowsOnlyFolders) {
    EXPECT_EQ(get_presets(app()), Json::array());
    EXPECT_TRUE(stdfs::is_directory(presets()));
    stdfs::create_directories(presets() / "one");
    stdfs::create_directories(presets() / "two");
    write_file(presets() / "three", "");
    stdfs::create_directory_symlink(presets() / "one", presets() / "four");
    Json names = get_presets(app());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Json{"one", "two"}));

    TestApp fresh;
    EXPECT_EQ(get_presets(fresh.handle()), Json::array());
    EXPECT_TRUE(stdfs::is_directory(fresh.data_dir() / "presets"));
    EXPECT_FALSE(stdfs::exists(fresh.config_file()));
}

// The first save copies keys and macros (2), skipping 9_char. The second copies only keys (1), and
// the preset's old macros stays because saving merges. Loading copies both into omega/beta and
// keeps its 5_char and own.
TEST_F(Presets, SaveAndLoadMergeLikeAProfileCopy) {
    write_file(profile("alpha/beta/keys"), "keys 1");
    write_file(profile("alpha/beta/macros"), "macros 1");
    write_file(profile("alpha/beta/9_char"), "");
    EXPECT_EQ(save_preset(app(), "mine", "alpha/beta"), (Json{{"success", true}, {"filesCopied", 2}}));
    stdfs::remove(profile("alpha/beta/macros"));
    write_file(profile("alpha/beta/keys"), "keys 2");
    EXPECT_EQ(save_preset(app(), "mine", "alpha/beta"), (Json{{"success", true}, {"filesCopied", 1}}));
    EXPECT_EQ(read_file(presets() / "mine" / "keys"), "keys 2");
    EXPECT_EQ(read_file(presets() / "mine" / "macros"), "macros 1");

    write_file(profile("omega/beta/5_char"), "id");
    write_file(profile("omega/beta/own"), "own");
    EXPECT_EQ(load_preset(app(), "mine", "omega/beta"), (Json{{"success", true}, {"filesCopied", 2}}));
    EXPECT_EQ(read_file(profile("omega/beta/keys")), "keys 2");
    EXPECT_EQ(read_file(profile("omega/beta/5_char")), "id");
    EXPECT_EQ(read_file(profile("omega/beta/own")), "own");
}

// Spaces, "#" and non-ASCII letters pass the name rule, and the listing returns the name as it was
// given.
TEST_F(Presets, NamesWithSpacesAndLettersOfAnyScriptAreFine) {
    write_file(profile("Kira Vel/Vessar/keys"), "k");
    const std::string name = "Raid \xC3\xA9t\xC3\xA9 #2";
    EXPECT_EQ(save_preset(app(), name, "Kira Vel/Vessar"), (Json{{"success", true}, {"filesCopied", 1}}));
    EXPECT_EQ(get_presets(app()), Json{name});
    EXPECT_EQ(delete_preset(app(), name), (Json{{"success", true}}));
}

// The preset folder is made even when no file was copied.
TEST_F(Presets, AProfileWithOnlyCharacterFilesGivesAnEmptyPreset) {
    write_file(profile("alpha/beta/1_a"), "");
    EXPECT_EQ(save_preset(app(), "empty", "alpha/beta"), (Json{{"success", true}, {"filesCopied", 0}}));
    EXPECT_EQ(get_presets(app()), Json{"empty"});
}

// Save checks the source profile before the preset name, and load checks the preset before the
// target. Every refusal leaves the existing preset, the config and the source as they were.
TEST_F(Presets, RefusalsInTheirOrder) {
    write_file(profile("alpha/beta/keys"), "k");
    EXPECT_EQ(save_preset(app(), "p", "alpha/none"), failure("Source profile not found."));
    // The presets folder is created even when the save is then refused.
    EXPECT_TRUE(stdfs::is_directory(presets()));
    EXPECT_EQ(load_preset(app(), "none", "alpha/beta"), failure("Preset not found."));
    stdfs::create_directories(presets() / "p");
    EXPECT_EQ(load_preset(app(), "p", "alpha/none"), failure("Target profile not found."));
    for (const auto& bad : BAD_PROFILE_NAMES) {
        EXPECT_EQ(save_preset(app(), "p", bad), failure("Source profile not found.")) << bad;
        EXPECT_EQ(load_preset(app(), "p", bad), failure("Target profile not found.")) << bad;
    }
    for (const auto& bad : BAD_PRESET_NAMES) {
        EXPECT_EQ(save_preset(app(), bad, "alpha/beta"), failure("Preset not found.")) << bad;
        EXPECT_EQ(load_preset(app(), bad, "alpha/beta"), failure("Preset not found.")) << bad;
        EXPECT_EQ(delete_preset(app(), bad), failure("Preset not found.")) << bad;
    }
    EXPECT_TRUE(stdfs::is_directory(presets() / "p"));
    EXPECT_TRUE(stdfs::exists(t.config_file()));
    EXPECT_EQ(read_file(profile("alpha/beta/keys")), "k");
    Json listed = get_presets(app());
    EXPECT_EQ(listed, Json{"p"});

    TestApp unset;
    EXPECT_EQ(save_preset(unset.handle(), "p", "alpha/beta"), failure("Client folder not set."));
    EXPECT_EQ(load_preset(unset.handle(), "p", "alpha/beta"), failure("Client folder not set."));
    // Without a client folder both refuse before the data folder is even created.
    EXPECT_FALSE(stdfs::exists(unset.data_dir()));
}

// The preset folder goes with all it holds, but links inside are removed as links, so the linked
// folder's precious file keeps its content.
TEST_F(Presets, DeleteRemovesOnlyAFolderAndNeverFollowsLinks) {
    TempDir elsewhere;
    write_file(elsewhere / "precious", "keep");
    write_file(presets() / "p" / "keys", "");
    write_file(presets() / "p" / "nested" / "deep", "");
    stdfs::create_directory_symlink(elsewhere.path(), presets() / "p" / "link");
    stdfs::create_symlink(elsewhere / "precious", presets() / "p" / "file-link");
    ASSERT_TRUE(save_config_file(app(), Config{}));  // deleting needs no client folder
    EXPECT_EQ(delete_preset(app(), "p"), (Json{{"success", true}}));
    EXPECT_FALSE(stdfs::exists(presets() / "p"));
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep");

    // A second delete finds nothing. A plain file, a link to a folder or a pipe under the preset's
    // name fails with ENOTDIR and is left in place.
    EXPECT_EQ(delete_preset(app(), "p"), failure("Preset not found."));
    write_file(presets() / "file", "x");
    EXPECT_EQ(delete_preset(app(), "file"), failure("Not a directory (os error 20)"));
    EXPECT_EQ(read_file(presets() / "file"), "x");
    stdfs::create_directory_symlink(elsewhere.path(), presets() / "linked");
    EXPECT_EQ(delete_preset(app(), "linked"), failure("Not a directory (os error 20)"));
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep");
    ASSERT_EQ(::mkfifo((presets() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(delete_preset(app(), "pipe"), failure("Not a directory (os error 20)"));
}

// A plain file where the preset folder should be gives the system's ENOTDIR text, not "Preset not
// found."
TEST_F(Presets, AFileNamedLikeThePresetFailsWithTheSystemsText) {
    stdfs::create_directories(profile("alpha/beta"));
    write_file(presets() / "file", "x");
    EXPECT_EQ(load_preset(app(), "file", "alpha/beta"), failure("Not a directory (os error 20)"));
}

}  // namespace
}  // namespace halvorn

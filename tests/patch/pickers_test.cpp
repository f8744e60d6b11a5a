/*
 * Tests the folder-picker commands against a TestApp whose scripted picks are handed out in order,
 * with a count of dialog calls. The three selectors return the picked path text as given, without
 * checking it on disk, and return null for a cancel or when no pick is left.
 * change_client_directory checks that the folder exists and chooses the program name from the
 * files in it. It then saves clientPath and clientExeName into the saved settings and keeps every
 * other field. Failure cases check its error answers and that the settings file is left unchanged.
 */
#include <gtest/gtest.h>

#include "patch/commands.hpp"
#include "settings/config.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::TempDir;
using test::TestApp;
using test::write_file;

using Selector = Json (*)(const AppHandle&);

// Three picks are scripted: a root path, a path that does not exist, and a cancel. The fourth call
// finds no pick left and also answers null, while pick_calls still counts all 4 calls. None of the
// selectors writes the settings file.
TEST(FolderSelectors, AnswerThePickedTextUncheckedOrNullWhenCancelled) {
    for (Selector select :
         {&select_install_source_directory, &select_install_destination_directory, &select_move_directory}) {
        TestApp t;
        t.picks = {fs::path("/"), fs::path("/no/such/Folder With Case/"), std::nullopt};
        auto app = t.handle();
        EXPECT_EQ(select(app), Json("/"));
        EXPECT_EQ(select(app), Json("/no/such/Folder With Case/"));
        EXPECT_EQ(select(app), Json(nullptr));
        EXPECT_EQ(select(app), Json(nullptr));  // no dialog could be shown
        EXPECT_EQ(t.pick_calls, 4);
        EXPECT_FALSE(fs::exists(t.config_file()));
    }
}

// The picker is cleared on this copy of the handle only; both the selector and
// change_client_directory then answer null.
TEST(FolderSelectors, NoPickerMeansCancelled) {
    TestApp t;
    auto app = t.handle();
    app.pick_folder = nullptr;
    EXPECT_EQ(select_move_directory(app), Json(nullptr));
    EXPECT_EQ(change_client_directory(app), Json(nullptr));
}

// The files to create in the client folder and the program name expected back. In the instances,
// SWGClient.exe alone chooses itself, while both names present or neither present chooses
// SWGEmu.exe.
struct ExeCase {
    const char* name;
    std::vector<const char*> present;
    const char* expected;
};

class ChangeClientDirectory : public ::testing::TestWithParam<ExeCase> {};

// Settings are seeded with fps, an old path and program name, and hasInstalled. After the pick,
// the saved settings must equal the seed with only clientPath and clientExeName replaced, and the
// answer repeats those two values.
TEST_P(ChangeClientDirectory, RecordsFolderAndProgramKeepingOtherSettings) {
    TestApp t;
    TempDir client;
    for (const char* name : GetParam().present) write_file(client / name, "exe");
    auto app = t.handle();
    Config seeded;
    seeded.fps = 144;
    seeded.clientPath = "/old";
    seeded.clientExeName = "Old.exe";
    seeded.hasInstalled = true;
    ASSERT_TRUE(save_config_file(app, seeded));

    t.picks = {client.path()};
    Json answer = change_client_directory(app);
    const std::string text = client.path().string();
    EXPECT_EQ(answer, (Json{{"success", true}, {"clientPath", text}, {"clientExeName", GetParam().expected}}));
    Config after = load_config(app);
    Config want = seeded;
    want.clientPath = text;
    want.clientExeName = GetParam().expected;
    EXPECT_EQ(after, want);
}

// Each instance is named after its name field, so failures read as
// Cases/ChangeClientDirectory.both and so on.
INSTANTIATE_TEST_SUITE_P(Cases, ChangeClientDirectory,
                         ::testing::Values(ExeCase{"client_only", {"SWGClient.exe"}, "SWGClient.exe"},
                                           ExeCase{"both", {"SWGClient.exe", "SWGEmu.exe"}, "SWGEmu.exe"},
                                           ExeCase{"neither", {"other.exe"}, "SWGEmu.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The picks are a cancel, a removed folder and a folder whose name is not UTF-8. The cancel
// answers null. The other two get the same "does not exist" failure. The settings file keeps its
// bytes exactly.
TEST(ChangeClientDirectory, CancelAndMissingFolderWriteNothing) {
    TestApp t;
    TempDir root;
    // A name that is not UTF-8: its text form names nothing on disk.
    fs::path not_utf8 = root / "client\xff";
    fs::create_directories(not_utf8);
    auto app = t.handle();
    write_file(t.config_file(), "{\n  \"fps\": 90\n}");
    const std::string before = test::read_file(t.config_file());

    t.picks = {std::nullopt, root / "gone", not_utf8};
    EXPECT_EQ(change_client_directory(app), Json(nullptr));
    const Json missing{{"success", false}, {"error", "Selected folder does not exist."}};
    EXPECT_EQ(change_client_directory(app), missing);
    EXPECT_EQ(change_client_directory(app), missing);
    EXPECT_EQ(test::read_file(t.config_file()), before);
}

// The answer has success false and an error that starts with "Could not save the settings: "
// followed by the OS error text.
TEST(ChangeClientDirectory, UnsavedSettingsAreNotReportedAsSuccess) {
    TestApp t;
    TempDir client;
    // A folder where the settings file belongs makes the write fail.
    fs::create_directories(t.config_file());
    t.picks = {client.path()};
    Json answer = change_client_directory(t.handle());
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["error"], "Could not save the settings: Is a directory (os error 21)");
}

}  // namespace
}  // namespace halvorn

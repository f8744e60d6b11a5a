/*
 * Drives start_move_directory against real temporary folders and checks both the move-progress
 * payloads it emits and the settings it leaves. A move copies the top-level regular files of the
 * recorded client folder into a new folder, reporting each file as it goes. The settings point at
 * the new folder only when every copy succeeds; failures, refusals and cancels leave them as they
 * were. The fixture seeds settings before each test, and run() returns the payloads of one run.
 * Hooks on events act mid-move to stand in for other commands, cancels and broken settings files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "patch/commands.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"
#include "support/denied_listing.hpp"
#include "support/patch_options.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::TempDir;
using test::TestApp;
using test::write_file;

// A client folder recorded in seeded settings, and room for a new folder.
class Move : public ::testing::Test {
public:
    // Custom.exe and fps 144 are markers: tests check whether the move replaced the program name
    // and whether a concurrent fps change survived.
    void SetUp() override {
        fs::create_directories(client);
        seeded.clientPath = client.string();
        seeded.clientExeName = "Custom.exe";
        seeded.fps = 144;
        seeded.hasInstalled = true;
        ASSERT_TRUE(save_config_file(t.handle(), seeded));
    }
    // The payloads of this run only.
    std::vector<Json> run(const std::string& newDir) {
        // Events pile up over all of a test's runs, as in the tests that call run() more than
        // once, so payloads emitted before this run are skipped.
        const std::size_t earlier = t.events.payloads("move-progress").size();
        start_move_directory(t.handle(), test::options_for(t), newDir);
        auto all = t.events.payloads("move-progress");
        return std::vector<Json>(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    }
    // Names come in the lister's order and spelling, which the expected payloads must follow.
    std::vector<std::string> listed() const {
        auto listing = list_files(client);
        std::vector<std::string> names;
        for (const auto& n : listing.value().names) names.push_back(n.text);
        return names;
    }

    // Declaration order matters: client is initialised from root, so root must come first.
    TestApp t;
    TempDir root;
    fs::path client = root / "client";
    Config seeded;
};

// Builds a per-file payload; key is fileProgress or error, so one helper makes both kinds.
Json item(std::uint64_t i, std::uint64_t n, const std::string& file, const char* key, Json value) {
    Json payload{{"current", i}, {"done", false}, {"file", file}, {"total", n}};
    payload[key] = std::move(value);
    return payload;
}
// End payload of a move that changed no settings: current equals total and file is empty.
Json unchanged_end(std::uint64_t n, const std::string& error) {
    return Json{{"current", n}, {"done", true}, {"error", error}, {"file", ""}, {"total", n}};
}

TEST_F(Move, CopiesTopLevelFilesAndPointsTheSettingsAtTheNewFolder) {
    write_file(client / "SWGClient.exe", "client");
    write_file(client / "options.cfg", "opts");
    write_file(client / "raw\xff.bin", "raw");  // not UTF-8: raw on disk, lossy in payloads
    write_file(client / "profiles/acc/srv/keys.txt", "keys");
    const fs::path target = root / "new/nested";
    write_file(target / "options.cfg", "stale");
    write_file(target / "keep.txt", "other");
    // Another command saves while the move runs; that change must survive.
    t.events.on_event(1, [this] { EXPECT_TRUE(update_config(t.handle(), [](Config& c) { c.fps = 30; })); });

    auto payloads = run(target.string());
    const auto names = listed();
    // profiles is a subfolder, so only the three top-level files are counted and copied.
    ASSERT_EQ(names.size(), 3u);
    // The listing reports the undecodable name with its byte replaced, while the copy on disk
    // keeps the raw name, as the read below shows.
    EXPECT_NE(std::find(names.begin(), names.end(), "raw\xEF\xBF\xBD.bin"), names.end());
    std::vector<Json> want;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Each file gives a start at 0, then 100 twice.
        want.push_back(item(i, 3, names[i], "fileProgress", 0));
        want.push_back(item(i, 3, names[i], "fileProgress", 100));
        want.push_back(item(i, 3, names[i], "fileProgress", 100));
    }
    want.push_back(Json{{"clientExeName", "SWGClient.exe"},
                        {"clientPath", target.string()},
                        {"current", 3},
                        {"done", true},
                        {"file", ""},
                        {"total", 3}});
    EXPECT_EQ(payloads, want);
    EXPECT_EQ(test::read_file(target / "options.cfg"), "opts");
    EXPECT_EQ(test::read_file(target / "keep.txt"), "other");
    EXPECT_EQ(test::read_file(target / "raw\xff.bin"), "raw");
    EXPECT_FALSE(fs::exists(target / "profiles"));
    EXPECT_EQ(test::read_file(client / "options.cfg"), "opts") << "the move deletes nothing";

    // The fps written mid-move survives, so the move changes only the path and program name on the
    // current settings rather than writing back what it read at the start.
    Config want_config = seeded;
    want_config.fps = 30;
    want_config.clientPath = target.string();
    want_config.clientExeName = "SWGClient.exe";
    EXPECT_EQ(load_config(t.handle()), want_config);
}

TEST_F(Move, OntoTheClientFolderItselfWritesNoFile) {
    write_file(client / "a.tre", "data a");
    write_file(client / "b.tre", "data b");
    const auto stamp = fs::last_write_time(client / "a.tre");
    // This spelling differs as a string from the recorded path, yet it names the same folder.
    const std::string same = (client / "." / "").string();
    auto payloads = run(same);
    ASSERT_EQ(payloads.size(), 3u);
    // Both files report a start at 0 and nothing more, and the unchanged write time shows that
    // neither was rewritten.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(payloads[i]["fileProgress"], 0) << payloads[i].dump();
    EXPECT_EQ(payloads[2]["clientPath"], same);
    EXPECT_EQ(payloads[2]["clientExeName"], "Custom.exe") << "no client program: the name stays";
    EXPECT_EQ(fs::last_write_time(client / "a.tre"), stamp);
    EXPECT_EQ(test::read_file(client / "b.tre"), "data b");
    EXPECT_EQ(load_config(t.handle()).clientPath, same);
}

TEST_F(Move, ClientWithOnlySubfoldersOrTemporariesMovesAtOnce) {
    fs::create_directories(client / "profiles");
    write_file(client / ".a.tre.0.launcher-temp", "half");  // left by a killed download: no client file
    // Neither the subfolder nor the temporary counts as a client file, so total is 0 and only the
    // end payload comes, yet the new folder is still created and recorded.
    auto payloads = run((root / "fresh").string());
    EXPECT_EQ(payloads, std::vector<Json>{(Json{{"clientExeName", "Custom.exe"},
                                                {"clientPath", (root / "fresh").string()},
                                                {"current", 0},
                                                {"done", true},
                                                {"file", ""},
                                                {"total", 0}})});
    EXPECT_TRUE(fs::is_directory(root / "fresh"));
    EXPECT_EQ(load_config(t.handle()).clientPath, (root / "fresh").string());
}

TEST_F(Move, FailedCopiesLeaveTheClientFolderWhereItWas) {
    for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) write_file(client / name, name);
    const fs::path target = root / "target";
    // A folder where a file belongs makes those two copies fail for real.
    fs::create_directories(target / "f2");
    fs::create_directories(target / "f4");
    const std::string before = test::read_file(t.config_file());

    // The move goes on after a failed copy: all five files start and f3 is copied, yet the
    // settings file stays byte for byte.
    auto payloads = run(target.string());
    std::vector<std::string> failed;
    std::size_t starts = 0;
    for (const Json& p : payloads) {
        // done is false on per-file errors, which keeps the final error out of this list.
        if (p.contains("error") && !p["done"]) failed.push_back(p["error"]);
        if (p.value("fileProgress", -1) == 0) ++starts;
    }
    EXPECT_EQ(starts, 5u);
    ASSERT_EQ(failed.size(), 2u);
    for (const auto& e : failed)
        EXPECT_TRUE(e.starts_with("Failed to move f2: ") || e.starts_with("Failed to move f4: ")) << e;
    EXPECT_EQ(payloads.back(), unchanged_end(5, "Failed to move 2 of 5 files; the client folder was not changed."));
    EXPECT_EQ(test::read_file(t.config_file()), before);
    EXPECT_EQ(test::read_file(target / "f3"), "f3");
}

// A move that copied none or only part of the files would leave the client
// behind: a client folder whose listing fails (here: the recorded path names
// a file) is not moved.
TEST_F(Move, AClientFolderThatCannotBeListedStaysTheClientFolder) {
    write_file(root / "plain", "x");
    // The recorded path names a plain file, so listing fails before any copy and total stays 0.
    Config recorded = seeded;
    recorded.clientPath = (root / "plain").string();
    ASSERT_TRUE(save_config_file(t.handle(), recorded));
    EXPECT_EQ(run((root / "target").string()),
              std::vector<Json>{unchanged_end(0,
                                              "Could not list the client folder: Not a directory (os error 20); "
                                              "the client folder was not changed.")});
    EXPECT_EQ(load_config(t.handle()), recorded);
}

// A listing that breaks part-way would pass a part of the folder for the
// whole: the move copies nothing and the settings stay.
TEST_F(Move, AClientFolderWhoseListingBreaksPartWayStaysTheClientFolder) {
    test::write_long_named_files(client, 400);
    const std::string before = test::read_file(t.config_file());
    std::vector<Json> payloads;
    {
        // The denial lasts only for this scope; denied() being 1 shows the listing really was
        // interrupted once.
        test::DeniedListing denied(client);
        ASSERT_TRUE(denied.armed()) << denied.error();
        payloads = run((root / "target").string());
        EXPECT_EQ(denied.denied(), 1);
    }
    EXPECT_EQ(payloads, std::vector<Json>{unchanged_end(0,
                                                        "Could not list the client folder: Operation not permitted (os "
                                                        "error 1); the client folder was not changed.")});
    EXPECT_EQ(test::read_file(t.config_file()), before);
    // Nothing may have been copied: the target is either absent or empty.
    EXPECT_TRUE(!fs::exists(root / "target") || fs::is_empty(root / "target"));
}

TEST_F(Move, NewFolderThatCannotBeAFolder) {
    write_file(root / "plain", "x");
    write_file(client / "a", "a");
    const std::string before = test::read_file(t.config_file());
    // plain/sub lies under a file, so the folder cannot be made, and the failure shows up as the
    // one file's error.
    auto payloads = run((root / "plain/sub").string());
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[1]["error"], "Failed to move a: Not a directory (os error 20)");
    EXPECT_EQ(payloads[2], unchanged_end(1, "Failed to move 1 of 1 files; the client folder was not changed."));

    fs::remove(client / "a");
    // With the client now empty, a target that is an existing file is refused with total 0 before
    // any copy.
    payloads = run((root / "plain").string());
    EXPECT_EQ(payloads,
              std::vector<Json>{unchanged_end(0, "New folder: \"" + (root / "plain").string() +
                                                     "\" is not a folder; the client folder was not changed.")});
    EXPECT_EQ(test::read_file(t.config_file()), before);
}

TEST_F(Move, CancelDuringACopyStopsBeforeTheNextFile) {
    for (const char* name : {"f1", "f2", "f3"}) write_file(client / name, name);
    const fs::path target = root / "target";
    t.cancel = true;  // before the listing: wiped out
    // The hook sets cancel during the first file's copy. That file finishes with its three
    // payloads, and the end payload reports current 1 of 3.
    t.events.on_event(1, [this] { t.cancel = true; });
    auto payloads = run(target.string());
    ASSERT_EQ(payloads.size(), 4u);
    EXPECT_EQ(payloads[3], (Json{{"cancelled", true}, {"current", 1}, {"done", true}, {"file", ""}, {"total", 3}}));
    EXPECT_EQ(load_config(t.handle()), seeded);
    std::size_t copied = 0;
    for (const auto& entry : fs::directory_iterator(target)) copied += entry.is_regular_file();
    EXPECT_EQ(copied, 1u);
}

TEST_F(Move, RefusalsBeforeAnyFile) {
    write_file(client / "a", "a");
    // Bad new folders are refused first, with an end payload that lacks current and total. The
    // relative one must not be created under the working directory.
    for (const std::string bad : {"", "relative/dir"}) {
        EXPECT_EQ(run(bad),
                  std::vector<Json>{(Json{{"done", true}, {"error", "New folder: \"" + bad + "\" is not valid."}})});
    }
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_EQ(load_config(t.handle()), seeded);

    // A recorded client folder that no longer exists is reported as unset, and the target is not
    // created.
    Config gone = seeded;
    gone.clientPath = (root / "removed").string();
    ASSERT_TRUE(save_config_file(t.handle(), gone));
    EXPECT_EQ(run((root / "x").string()),
              std::vector<Json>{(Json{{"done", true}, {"error", "Client folder not set."}})});
    EXPECT_FALSE(fs::exists(root / "x"));
    EXPECT_EQ(load_config(t.handle()), gone);
}

TEST_F(Move, UnsavedSettingsAreReported) {
    write_file(client / "a", "a");
    // The settings were read at the start; then the file's place is taken by a folder.
    t.events.on_event(1, [this] {
        fs::remove(t.config_file());
        fs::create_directories(t.config_file());
    });
    auto payloads = run((root / "t").string());
    // The one file was copied, so current is 1 of 1, but the error is about saving and lacks the
    // not-changed wording.
    EXPECT_EQ(payloads.back(), unchanged_end(1, "Could not save the settings: Is a directory (os error 21)"));
}

}  // namespace
}  // namespace halvorn

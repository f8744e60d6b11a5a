/*
 * Tests the two update checks against a local HTTP server that serves `/version.json`.
 * `check_for_updates` compares the served record with the running version "0.1.0" and with the
 * manifest version kept in the settings file. `check_launcher_update` reports the launcher version
 * and its download address. The answer builders `updates_answer` and `launcher_update_answer` are
 * also fed record text directly. Each test dumps an answer to compact JSON, compares it with an
 * exact string, and then checks what the settings file holds, or that it was never created.
 */
#include <gtest/gtest.h>

#include "patch/commands.hpp"
#include "patch/version.hpp"
#include "settings/config.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"
#include "support/watchdog.hpp"

namespace halvorn {
namespace {

using std::chrono::milliseconds;
using test::HttpServer;
using test::Reply;

// Compact output (indent -1) makes the expected strings exact, and each expected object lists its
// keys in the order this dump produces. The replace handler keeps invalid UTF-8 from throwing
// during serialisation.
std::string dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

class VersionTest : public ::testing::Test {
protected:
    // A receive waits long enough that a loaded machine never looks like a
    // stall; the stalled rows wait it out.
    VersionTest() { app.use_patch_server(server.port(), milliseconds(2000)); }
    // Every check requests only this path, which the launcher table confirms at its end.
    void serve(const Reply& reply) { server.route("/version.json", reply); }
    // Writes a full record with fixed clientPath and fps, so a row can show that a check rewrites
    // only manifestVersion. A failed ASSERT here returns from this helper, not from the calling
    // test.
    void store_manifest_version(std::optional<std::string> version) {
        Config config;
        config.clientPath = "/games/client";
        config.fps = 144;
        config.manifestVersion = std::move(version);
        ASSERT_TRUE(save_config_file(app.handle(), config));
    }
    std::optional<std::string> stored_manifest_version() { return load_config(app.handle()).manifestVersion; }

    HttpServer server;
    test::TestApp app;
};

TEST_F(VersionTest, ContentCheckTable) {
    struct Case {
        std::string record;
        std::optional<std::string> stored;
        const char* answer;
        std::optional<std::string> stored_after;
    };
    // The first row shows a record with no stored version counting as a manifest update, and "7"
    // is then stored. In the third row, stored "7" against served "8" reports an update and stores
    // "8". In the fourth row, " 0.1.0" is echoed untrimmed and is not up to date. In the sixth
    // row, the older "0.0.9" is also not up to date, so any difference counts. Non-text versions
    // and non-object records fall back to "0.1.0" and store nothing.
    const Case cases[] = {
        {R"j({"manifestVersion":"7"})j", std::nullopt,
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":true,"upToDate":false})j", "7"},
        {R"j({"launcherVersion":"0.1.0","manifestVersion":"7"})j", "7",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":false,"upToDate":true})j", "7"},
        {R"j({"launcherVersion":"0.1.0","manifestVersion":"8"})j", "7",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":true,"upToDate":false})j", "8"},
        {R"j({"launcherVersion":" 0.1.0","manifestVersion":"7"})j", "7",
         R"j({"currentVersion":"0.1.0","latestVersion":" 0.1.0","manifestUpdated":false,"upToDate":false})j", "7"},
        {"{\"launcherVersion\":\"0.1.0\\n\"}", "7",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0\n","manifestUpdated":false,"upToDate":false})j", "7"},
        {R"j({"launcherVersion":"0.0.9"})j", "7",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.0.9","manifestUpdated":false,"upToDate":false})j", "7"},
        // No text launcher version: no launcher update is announced.
        {R"j({"manifestVersion":7})j", "5",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":false,"upToDate":true})j", "5"},
        {R"j({"launcherVersion":5,"extra":true})j", "5",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":false,"upToDate":true})j", "5"},
        {"[]", std::nullopt,
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":false,"upToDate":true})j",
         std::nullopt},
        {R"j("just text")j", "5",
         R"j({"currentVersion":"0.1.0","latestVersion":"0.1.0","manifestUpdated":false,"upToDate":true})j", "5"},
    };
    // All rows share one fixture, so each row rewrites the settings before serving its record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        store_manifest_version(c.stored);
        serve(Reply::ok(c.record));
        EXPECT_EQ(dumped(check_for_updates(app.handle())), c.answer);
        EXPECT_EQ(stored_manifest_version(), c.stored_after);
        EXPECT_EQ(load_config(app.handle()).clientPath, "/games/client");  // the rest of the record is kept
        EXPECT_EQ(load_config(app.handle()).fps, 144u);
    }
}

TEST_F(VersionTest, ContentVersionIsRememberedOnce) {
    serve(Reply::ok(R"j({"launcherVersion":"0.1.0","manifestVersion":"7"})j"));
    // No settings file exists yet, so the first check must create one to remember "7".
    ASSERT_FALSE(fs::exists(app.config_file()));
    EXPECT_EQ(check_for_updates(app.handle())["manifestUpdated"], true);
    EXPECT_EQ(stored_manifest_version(), "7");
    // With "7" now stored and the launcher at "0.1.0", the same record reports nothing new.
    const Json second = check_for_updates(app.handle());
    EXPECT_EQ(second["manifestUpdated"], false);
    EXPECT_EQ(second["upToDate"], true);
}

TEST_F(VersionTest, FailuresAnswerUpToDateAndStoreNothing) {
    // `updates` is the expected `check_for_updates` answer and `launcher` is the expected
    // `check_launcher_update` answer.
    struct Case {
        Reply reply;
        const char* updates;
        const char* launcher;
    };
    const Case cases[] = {
        {Reply::with_status(404, R"j({"manifestVersion":"9"})j"),
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: HTTP status 404","latestVersion":"0.1.0","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: HTTP status 404","latestVersion":"0.1.0","upToDate":true})j"},
        {Reply::raw("HTTP/1.0 200 OK\r\n\r\n{\"manifestVersion\":").stall(),
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: Connection timed out (os error 110)","latestVersion":"0.1.0","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: Connection timed out (os error 110)","latestVersion":"0.1.0","upToDate":true})j"},
        {Reply::ok("{\"manifestVersion\":\"\xFF\"}"),
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: stream did not contain valid UTF-8","latestVersion":"0.1.0","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: stream did not contain valid UTF-8","latestVersion":"0.1.0","upToDate":true})j"},
        // What a zero-padded file leaves after the value is no white space.
        {Reply::ok(std::string("{\"manifestVersion\":\"9\"}\n\0\0", 26)),
         R"j({"currentVersion":"0.1.0","error":"parse error at line 2, column 1: syntax error while parsing value - unexpected NUL byte; expected end of input","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","upToDate":true})j"},
        {Reply::ok("<html>"),
         R"j({"currentVersion":"0.1.0","error":"parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","upToDate":true})j"},
        // A value a million levels deep, under the size cap: the reader stops at the nesting limit.
        {Reply::ok(R"({"launcherVersion":"0.1.0","launcherDownloadUrl":)" + std::string(1000000, '[')),
         R"j({"currentVersion":"0.1.0","error":"nesting deeper than 64 levels","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","upToDate":true})j"},
        {Reply::ok(R"({"launcherVersion":"0.1.0","pad":")" + std::string(std::size_t{1024} * 1024, 'p') + "\"}"),
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: response larger than 1048576 bytes","latestVersion":"0.1.0","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","error":"Could not reach update server: response larger than 1048576 bytes","latestVersion":"0.1.0","upToDate":true})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updates);
        serve(c.reply);
        test::Watchdog watchdog(std::chrono::seconds(20), "a version check");
        EXPECT_EQ(dumped(check_for_updates(app.handle())), c.updates);
        EXPECT_EQ(dumped(check_launcher_update(app.handle())), c.launcher);
        // None of these rows creates a settings file, not even the one that carries a manifest
        // version.
        EXPECT_FALSE(fs::exists(app.config_file()));
    }
    // A million closed levels (over the size cap when sent) as the reader gets them.
    const std::string deepest =
        R"({"launcherDownloadUrl":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
    // Built locally, so the size cap never applies. The launcher answer ignores the too-deep text
    // and carries no error, while the update answer reports the nesting limit.
    EXPECT_EQ(dumped(launcher_update_answer(deepest)), R"j({"currentVersion":"0.1.0","upToDate":true})j");
    EXPECT_EQ(dumped(updates_answer(app.handle(), deepest)),
              R"j({"currentVersion":"0.1.0","error":"nesting deeper than 64 levels","upToDate":true})j");
}

// 64 levels of containers are still a record, 65 are not, as for the manifest.
TEST_F(VersionTest, TheNestingLimitIs64Levels) {
    // The record's object and `depth - 1` arrays as its download address.
    const auto arrays = [](std::size_t depth) { return std::string(depth - 1, '[') + std::string(depth - 1, ']'); };
    // `depth` counts the record's object plus `depth - 1` arrays. Depth 64 nests 63 arrays, and 65
    // nests 64.
    const auto record = [&](std::size_t depth) {
        return R"({"launcherVersion":"0.2.0","manifestVersion":"8","launcherDownloadUrl":)" + arrays(depth) + "}";
    };
    struct Case {
        std::size_t depth;
        std::string updates, launcher;
    };
    // At 65, the update answer fails and the launcher answer falls back to up to date. At 64, the
    // whole record is used: "0.2.0" differs from "0.1.0", and the 63 nested arrays come back
    // unchanged as downloadUrl.
    const Case cases[] = {
        {65, R"j({"currentVersion":"0.1.0","error":"nesting deeper than 64 levels","upToDate":true})j",
         R"j({"currentVersion":"0.1.0","upToDate":true})j"},
        {64, R"j({"currentVersion":"0.1.0","latestVersion":"0.2.0","manifestUpdated":true,"upToDate":false})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":)j" + arrays(64) +
             R"j(,"latestVersion":"0.2.0","upToDate":false})j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(dumped(updates_answer(app.handle(), record(c.depth))), c.updates);
        EXPECT_EQ(dumped(launcher_update_answer(record(c.depth))), c.launcher);
    }
    // The 65 row runs first, and "8" is what is stored once both rows have run.
    EXPECT_EQ(stored_manifest_version(), "8");
}

TEST_F(VersionTest, ServerDown) {
    // Aims the app at a port where the connection is refused, which gives os error 111 instead of
    // a timeout.
    test::ClosedPort closed;
    app.endpoint.patch_port = closed.port();
    const char* expected =
        R"j({"currentVersion":"0.1.0","error":"Could not reach update server: Connection refused (os error 111)","latestVersion":"0.1.0","upToDate":true})j";
    EXPECT_EQ(dumped(check_for_updates(app.handle())), expected);
    EXPECT_EQ(dumped(check_launcher_update(app.handle())), expected);
    // A refused connection leaves no settings file behind.
    EXPECT_FALSE(fs::exists(app.config_file()));
}

TEST_F(VersionTest, LauncherCheckTableWhereARecordWithoutALauncherVersionIsUpToDate) {
    // downloadUrl is copied from launcherDownloadUrl whatever its type, such as the number 5 or
    // null, and is null when the field is absent. A record without a text launcherVersion,
    // including `[]` or an array value, reports "0.1.0" and is up to date.
    const std::pair<std::string, const char*> cases[] = {
        {R"j({"launcherVersion":"0.1.0","launcherDownloadUrl":"https://example.invalid/l"})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":"https://example.invalid/l","latestVersion":"0.1.0","upToDate":true})j"},
        {R"j({"launcherVersion":"0.2.0","launcherDownloadUrl":5})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":5,"latestVersion":"0.2.0","upToDate":false})j"},
        {R"j({"launcherVersion":"0.1.0","launcherDownloadUrl":null})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":null,"latestVersion":"0.1.0","upToDate":true})j"},
        {R"j({"manifestVersion":"7"})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":null,"latestVersion":"0.1.0","upToDate":true})j"},
        {"[]", R"j({"currentVersion":"0.1.0","downloadUrl":null,"latestVersion":"0.1.0","upToDate":true})j"},
        {R"j({"launcherVersion":["0.1.0"]})j",
         R"j({"currentVersion":"0.1.0","downloadUrl":null,"latestVersion":"0.1.0","upToDate":true})j"},
    };
    for (const auto& [record, answer] : cases) {
        serve(Reply::ok(record));
        EXPECT_EQ(dumped(check_launcher_update(app.handle())), answer) << record;
    }
    EXPECT_FALSE(fs::exists(app.config_file()));  // the launcher check never touches the settings
    // Collects every request the server received during the table, so the loop below can check
    // that each one used the same path.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) EXPECT_EQ(r.path, "/version.json");
}

}  // namespace
}  // namespace halvorn

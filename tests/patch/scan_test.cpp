/*
 * Tests run_full_scan against manifests served by a loopback HttpServer, with a client folder in a
 * TempDir, and checks the exact "scan-progress" payloads it emits. The Scan fixture points the
 * TestApp at the server and saves a Config naming the client folder in SetUp. serve_manifest
 * routes /manifest.json, and run starts the scan and returns the recorded payloads in the order
 * they were emitted. entry_payload and end_payload build whole expected objects, so every check
 * compares complete payloads and not single fields. The cases cover issue texts, refused paths,
 * empty manifests, failures before any entry, folder probing, cancellation and undelivered events.
 */
#include <gtest/gtest.h>

#include "patch/commands.hpp"
#include "settings/config.hpp"
#include "support/http_server.hpp"
#include "support/patch_options.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::HttpServer;
using test::Reply;
using test::TempDir;
using test::TestApp;
using test::write_file;

// A client folder recorded in the settings and a patch server on loopback.
class Scan : public ::testing::Test {
public:
    // Every test starts with the server in use and a client folder recorded. Tests that need
    // another folder call record_client again, and the failure cases rely on that later call
    // taking effect.
    void SetUp() override {
        t.use_patch_server(server.port());
        record_client(client.path().string());
    }
    void record_client(const std::string& path) {
        Config config;
        config.clientPath = path;
        // An ASSERT in a void helper only returns from the helper, but gtest still marks the
        // calling test as failed.
        ASSERT_TRUE(save_config_file(t.handle(), config));
    }
    void serve_manifest(const Json& manifest) { server.route("/manifest.json", Reply::ok(manifest.dump())); }
    // options_for(t) ties the scan to this TestApp, so the cancel flag and the recorded events are
    // the ones the tests inspect; only "scan-progress" payloads are returned, in emission order.
    std::vector<Json> run() {
        run_full_scan(t.handle(), test::options_for(t));
        return t.events.payloads("scan-progress");
    }

    TestApp t;
    TempDir client;
    HttpServer server;
    // A port with nothing listening, used by the server_unreachable case.
    test::ClosedPort closed;
};

// "flagged" is derived from a non-empty issue, and flagged_count is the running total including
// this entry. For example, the second entry of the matrix (empty.bin, first flag) is built as
// flagged true with a count of 1.
Json entry_payload(std::uint64_t current, std::uint64_t total, const std::string& file, const std::string& issue,
                   std::uint32_t flagged_count) {
    return Json{{"current", current},
                {"done", false},
                {"file", file},
                {"flagged", !issue.empty()},
                {"flaggedCount", flagged_count},
                {"issue", issue},
                {"total", total}};
}

// The final payload has no "issue" or "flagged" key, its "file" is empty, current equals total,
// and flaggedFiles lists the flagged entries in manifest order, duplicates kept.
Json end_payload(std::uint64_t n, const std::vector<std::string>& flagged) {
    return Json{
        {"current", n}, {"done", true}, {"file", ""}, {"flaggedCount", flagged.size()}, {"flaggedFiles", flagged},
        {"total", n}};
}

TEST_F(Scan, IssueMatrixInManifestOrder) {
    write_file(client / "ok.bin", "12345");
    write_file(client / "empty.bin", "");
    write_file(client / "short.bin", "1234");
    write_file(client / "hundred.bin", std::string(100, 'x'));
    write_file(client / "sub/win.bin", "abc");
    fs::create_directories(client / "dir.bin");
    // The outside file is written next to the client folder, in the TempDir's parent, so the "../"
    // entry would name a real file; the scan still reports it as missing.
    write_file(client.path().parent_path() / (client.path().filename().string() + "-outside.bin"), "1");
    const std::string outside = "../" + client.path().filename().string() + "-outside.bin";
    // Duplicate entries are each scanned and reported on their own. A size given as the string
    // "100" or the float 100.0 is taken as 0, so hundred.bin shows "expected 0". empty.bin listed
    // with size 7 still reports the empty-file issue rather than a size mismatch.
    serve_manifest({{"files",
                     {{{"file", "ok.bin"}, {"size", 5}},
                      {{"file", "empty.bin"}, {"size", 0}},
                      {{"file", "empty.bin"}, {"size", 7}},
                      {{"file", "short.bin"}, {"size", 10}},
                      {{"file", "hundred.bin"}, {"size", "100"}},
                      {{"file", "hundred.bin"}, {"size", 100.0}},
                      {{"file", "sub\\win.bin"}, {"size", 3}},
                      {{"file", "dir.bin"}, {"size", 0}},
                      {{"file", "deep/er/missing.bin"}, {"size", 1}},
                      {{"file", outside}, {"size", 1}},
                      {{"file", "short.bin"}, {"size", 10}}}}});

    auto payloads = run();
    // One payload per manifest entry: 11 entries, counted as current 1 to 11.
    const std::uint64_t n = 11;
    // "sub\\win.bin" finds sub/win.bin with no issue, so a backslash acts as a folder separator.
    // The folder dir.bin gives "Unable to read file" rather than "missing". flaggedCount stays at
    // 5 across the clean entry 7.
    std::vector<Json> want = {
        entry_payload(1, n, "ok.bin", "", 0),
        entry_payload(2, n, "empty.bin", "File is empty (0 bytes)", 1),
        entry_payload(3, n, "empty.bin", "File is empty (0 bytes)", 2),
        entry_payload(4, n, "short.bin", "Size mismatch (expected 10, got 4)", 3),
        entry_payload(5, n, "hundred.bin", "Size mismatch (expected 0, got 100)", 4),
        entry_payload(6, n, "hundred.bin", "Size mismatch (expected 0, got 100)", 5),
        entry_payload(7, n, "sub\\win.bin", "", 5),
        entry_payload(8, n, "dir.bin", "Unable to read file", 6),
        entry_payload(9, n, "deep/er/missing.bin", "File is missing", 7),
        entry_payload(10, n, outside, "File is missing", 8),
        entry_payload(11, n, "short.bin", "Size mismatch (expected 10, got 4)", 9),
        end_payload(n, {"empty.bin", "empty.bin", "short.bin", "hundred.bin", "hundred.bin", "dir.bin",
                        "deep/er/missing.bin", outside, "short.bin"}),
    };
    EXPECT_EQ(payloads, want);
    // The scan makes room for the repair, and changes no file.
    EXPECT_TRUE(fs::is_directory(client / "deep/er"));
    // short.bin keeps its 4 bytes even though it was flagged twice.
    EXPECT_EQ(test::read_file(client / "short.bin"), "1234");
}

TEST_F(Scan, RefusedPathsAreMissingAndNothingIsCreatedForThem) {
    // A path of 5002 bytes, which the scan refuses for its length.
    const std::string past_the_limit = "d/" + std::string(5000, 'a');
    // Each form is reported as "File is missing" without touching the disk: a parent segment, a
    // dot segment, an empty segment, a trailing slash, an absolute path, a share prefix,
    // drive-style and colon prefixes, the empty string, a tab, and names in the temporary-file
    // pattern that transfers use.
    const std::vector<std::string> refused = {"a/../x/f",
                                              "./y/f",
                                              "z//f",
                                              "w/",
                                              "/abs/f",
                                              "\\\\share\\f",
                                              "C:q/f",
                                              "",
                                              "n:s/f",
                                              "v\tw/f",
                                              ".user.cfg.0.launcher-temp/x",
                                              "sub/.ok.bin.0.launcher-temp",
                                              past_the_limit};
    // The page is shown the first 300 bytes of a path past the limit.
    auto shown = [&](const std::string& f) { return f == past_the_limit ? f.substr(0, 300) + "..." : f; };
    Json files = Json::array();
    for (const auto& f : refused) files.push_back({{"file", f}, {"size", 1}});
    // An entry with no "file" key is still counted and reported, with an empty file name.
    files.push_back({{"size", 1}});
    serve_manifest({{"files", files}});

    auto payloads = run();
    // One payload per refused path, one for the keyless entry, and the end payload: hence + 2.
    ASSERT_EQ(payloads.size(), refused.size() + 2);
    // The bound is `<=` so the keyless entry, at index refused.size(), is checked as well, against
    // "".
    for (std::size_t i = 0; i <= refused.size(); ++i) {
        EXPECT_EQ(payloads[i]["issue"], "File is missing") << payloads[i].dump();
        EXPECT_EQ(payloads[i]["file"], i < refused.size() ? shown(refused[i]) : "");
    }
    EXPECT_EQ(payloads.back()["flaggedCount"], refused.size() + 1);
    // past_the_limit is the last refused path, so its shortened form is also what flaggedFiles
    // carries.
    EXPECT_EQ(payloads.back()["flaggedFiles"][refused.size() - 1], shown(past_the_limit));
    // The TempDir starts empty, so any folder here was created by the scan for a refused path.
    EXPECT_TRUE(fs::is_empty(client.path())) << "a folder was created for a refused path";
}

TEST_F(Scan, ManifestWithoutUsableFilesEndsAtOnce) {
    // None of these bodies has a usable "files" array: an empty one, a missing key, and a
    // top-level array. Each scan must emit only end_payload(0, {}).
    for (const char* body : {R"({"files":[]})", R"({"version":"3"})", R"([{"file":"a","size":1}])"}) {
        // A fresh TestApp per body so its event recorder starts empty; copying the endpoint keeps
        // it aimed at the same server.
        TestApp fresh;
        fresh.endpoint = t.endpoint;
        Config config;
        config.clientPath = client.path().string();
        ASSERT_TRUE(save_config_file(fresh.handle(), config));
        // Each round routes its own body before it scans.
        server.route("/manifest.json", Reply::ok(body));
        run_full_scan(fresh.handle(), test::options_for(fresh));
        EXPECT_EQ(fresh.events.payloads("scan-progress"), std::vector<Json>{end_payload(0, {})}) << body;
    }
}

// name becomes the test suffix; arrange changes the fixture after SetUp; error_prefix is matched
// against the start of "error"; requests_manifest says whether the server should have seen any
// request at all.
struct ScanFailure {
    const char* name;
    std::function<void(Scan&)> arrange;
    std::string error_prefix;
    bool requests_manifest;
};

class ScanFailures : public Scan, public ::testing::WithParamInterface<ScanFailure> {};

// A failure must end the scan with exactly one payload of a fixed shape, with no flaggedFiles key
// and every count at 0.
TEST_P(ScanFailures, EndWithOneFailurePayload) {
    GetParam().arrange(*this);
    auto payloads = run();
    ASSERT_EQ(payloads.size(), 1u);
    const Json& p = payloads[0];
    const std::string error = p.value("error", "");
    // Only a prefix is compared because the remainder (status detail or parser message) varies by
    // case.
    EXPECT_EQ(error.substr(0, GetParam().error_prefix.size()), GetParam().error_prefix) << error;
    Json shape = p;
    // The error text is blanked so the remaining keys can be compared as a whole object.
    shape["error"] = "";
    EXPECT_EQ(shape,
              (Json{{"current", 0}, {"done", true}, {"error", ""}, {"file", ""}, {"flaggedCount", 0}, {"total", 0}}));
    // Cases that fail before reaching the server (no folder, closed port) must leave it without
    // any request.
    EXPECT_EQ(!server.requests().empty(), GetParam().requests_manifest);
}

// A recorded folder that does not exist gives the same text as an empty one. server_unreachable
// aims patch_port at the closed port and expects the refused-connection text in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFailures,
    ::testing::Values(
        ScanFailure{"no_client_folder", [](Scan& s) { s.record_client(""); }, "Client folder not set.", false},
        ScanFailure{"client_folder_gone", [](Scan& s) { s.record_client((s.client / "gone").string()); },
                    "Client folder not set.", false},
        ScanFailure{"server_unreachable", [](Scan& s) { s.t.endpoint.patch_port = s.closed.port(); },
                    "Could not reach update server: Connection refused (os error 111)", false},
        ScanFailure{"error_status", [](Scan& s) { s.server.route("/manifest.json", Reply::with_status(500, "{}")); },
                    "Could not reach update server: ", true},
        ScanFailure{"not_json", [](Scan& s) { s.server.route("/manifest.json", Reply::ok("<html>")); },
                    "Manifest parse error: ", true},
        ScanFailure{"empty_body", [](Scan& s) { s.server.route("/manifest.json", Reply::ok("")); },
                    "Manifest parse error: ", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Files are probed by name inside their folder: folders met again later, a
// linked folder (followed), a file standing where a folder should be, and the
// client folder itself all give the verdicts of the full path.
TEST_F(Scan, FoldersRevisitedLinkedOrNotFoldersGiveTheSameVerdicts) {
    write_file(client / "a/1", "1");
    write_file(client / "a/3", "333");
    write_file(client / "b/2", "22");
    write_file(client / "top", "t");
    // "linked" is a directory symlink to b, so "linked\\2" must resolve to b/2 and match its size.
    fs::create_directory_symlink(client / "b", client / "linked");
    // "a/1/x" treats the file a/1 as a folder and is missing; "a" names a folder and cannot be
    // read; "new/x" is missing and its folder is made (checked at the end).
    serve_manifest({{"files",
                     {{{"file", "a/1"}, {"size", 1}},
                      {{"file", "b/2"}, {"size", 2}},
                      {{"file", "a/3"}, {"size", 4}},
                      {{"file", "linked\\2"}, {"size", 2}},
                      {{"file", "a/1/x"}, {"size", 1}},
                      {{"file", "top"}, {"size", 1}},
                      {{"file", "a"}, {"size", 1}},
                      {{"file", "new/x"}, {"size", 1}},
                      {{"file", "a/gone"}, {"size", 1}}}}});
    auto payloads = run();
    // One expected issue per manifest entry, in order; "" means the entry was not flagged.
    const std::vector<std::string> want = {"",
                                           "",
                                           "Size mismatch (expected 4, got 3)",
                                           "",
                                           "File is missing",
                                           "",
                                           "Unable to read file",
                                           "File is missing",
                                           "File is missing"};
    ASSERT_EQ(payloads.size(), want.size() + 1);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(payloads[i]["issue"], want[i]) << payloads[i].dump();
    EXPECT_TRUE(fs::is_regular_file(client / "a/1")) << "a file in the way of a folder was touched";
    EXPECT_TRUE(fs::is_directory(client / "new"));
}

TEST_F(Scan, ClientPathNamingAFileStillScans) {
    write_file(client / "file", "x");
    // The recorded client path names a regular file, not a folder.
    record_client((client / "file").string());
    serve_manifest({{"files", {{{"file", "a"}, {"size", 1}}}}});
    auto payloads = run();
    ASSERT_EQ(payloads.size(), 2u);
    // The scan runs and reports the entry as missing instead of failing with "Client folder not
    // set.".
    EXPECT_EQ(payloads[0]["issue"], "File is missing");
}

TEST_F(Scan, CancelBeforeTheManifestArrivedHasNoEffect) {
    write_file(client / "a", "1");
    // The handler sets the cancel flag while the manifest is being served, before any entry is
    // scanned.
    server.route("/manifest.json", [this](const test::RecordedRequest&) {
        t.cancel = true;
        return Reply::ok(Json{{"files", {{{"file", "a"}, {"size", 1}}, {{"file", "b"}, {"size", 1}}}}}.dump());
    });
    auto payloads = run();
    ASSERT_EQ(payloads.size(), 3u);
    // Both entries are scanned: the final payload has no "cancelled" key, and only the absent "b"
    // is flagged.
    EXPECT_EQ(payloads.back(), end_payload(2, {"b"}));
}

TEST_F(Scan, CancelTakesEffectBeforeTheNextEntryButNotAfterTheLast) {
    // "c" has no size, and none of the three files exists, so every scanned entry is flagged.
    serve_manifest({{"files", {{{"file", "a"}, {"size", 1}}, {{"file", "b"}, {"size", 1}}, {{"file", "c"}}}}});
    // The flag is set once the second payload has been emitted, so the third entry is never
    // scanned.
    t.events.on_event(2, [this] { t.cancel = true; });
    auto payloads = run();
    ASSERT_EQ(payloads.size(), 3u);
    // A cancelled end payload carries "cancelled", current 2 of total 3, and no "file" key.
    EXPECT_EQ(payloads[2], (Json{{"cancelled", true},
                                 {"current", 2},
                                 {"done", true},
                                 {"flaggedCount", 2},
                                 {"flaggedFiles", {"a", "b"}},
                                 {"total", 3}}));

    TestApp late;
    late.endpoint = t.endpoint;
    Config config;
    config.clientPath = client.path().string();
    ASSERT_TRUE(save_config_file(late.handle(), config));
    // Here the flag is set after the third and last entry's payload, which is too late to change
    // the outcome.
    late.events.on_event(3, [&late] { late.cancel = true; });
    run_full_scan(late.handle(), test::options_for(late));
    auto finished = late.events.payloads("scan-progress");
    ASSERT_EQ(finished.size(), 4u);
    EXPECT_EQ(finished.back(), end_payload(3, {"a", "b", "c"}));
    // After the normal end the flag is still set, so nothing clears it once the entries are done.
    EXPECT_TRUE(late.cancel.load()) << "the scan clears the flag only once, at its start";
}

TEST_F(Scan, UndeliveredPayloadsDoNotStopTheScan) {
    serve_manifest({{"files", {{{"file", "a"}, {"size", 1}}, {{"file", "b"}, {"size", 1}}}}});
    // Every emit reports failure, yet the recorder keeps each payload, and the scan runs on to its
    // normal end.
    t.events.fail_emits(true);
    auto payloads = run();
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads.back(), end_payload(2, {"a", "b"}));
}

}  // namespace
}  // namespace halvorn

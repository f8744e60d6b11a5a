/*
 * Drives run_install_from_swg end to end against a local HTTP patch server and real temporary
 * folders, then checks the "install-progress" payloads it emits, the files it leaves, the requests
 * it makes and the settings it saves. The Install fixture seeds the fixture app's settings with
 * distinctive values, creates the source folder and routes a whole 64-bit Windows program as the
 * client download. Each test then places files, serves a manifest and calls run or run_into.
 * Payloads are compared as whole Json values, so their order and every key count. Parameterized
 * suites cover a cancel in each phase, failures before the install starts, and
 * check_install_directories.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <functional>
#include <memory>

#include "patch/commands.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"
#include "support/denied_listing.hpp"
#include "support/file_size_limit.hpp"
#include "support/http_server.hpp"
#include "support/patch_options.hpp"
#include "support/small_fs.hpp"
#include "support/test_app.hpp"
#include "support/windows_programs.hpp"

namespace halvorn {
namespace {

using test::FileSizeLimit;
using test::HttpServer;
using test::Reply;
using test::TempDir;
using test::TestApp;
using test::write_file;

// A source installation, a destination, seeded settings and a patch server.
class Install : public ::testing::Test {
public:
    // Points the fixture app at this server's port and saves settings with distinctive values, so
    // a test can tell which fields the install replaced and which it kept. The ASSERT ends the
    // test at once if that save fails. The default client-program route answers with a whole
    // program, so the exe phase succeeds unless a test re-routes it.
    void SetUp() override {
        t.use_patch_server(server.port());
        seeded.fps = 144;
        seeded.clientPath = "/previous";
        seeded.clientExeName = "Old.exe";
        seeded.manifestVersion = "7";
        ASSERT_TRUE(save_config_file(t.handle(), seeded));
        fs::create_directories(source);
        server.route("/client-exe/SWGEmu.exe", Reply::ok(test::windows_program_64()));
    }
    // Serves the given array under the manifest's "files" key, each entry an object with "file"
    // and "size". The per-case loops call it again to serve each case's own list.
    void serve_manifest(const Json& files) { server.route("/manifest.json", Reply::ok(Json{{"files", files}}.dump())); }
    // Runs the install with the fixture app and its options, then returns every "install-progress"
    // payload that app's event log holds, in the order the tests compare them.
    std::vector<Json> run(const std::string& from, const std::string& to) {
        run_install_from_swg(t.handle(), test::options_for(t), from, to);
        return t.events.payloads("install-progress");
    }
    // The common case: install from the fixture's source into its destination, both absolute paths
    // under the temporary root.
    std::vector<Json> run() { return run(source.string(), dest.string()); }
    // The install from the source into `to`, reported to `app` (an app of the
    // row's own, on the same servers).
    std::vector<Json> run_into(TestApp& app, const fs::path& to) {
        // Copying the endpoint makes the row's app reach the same patch server as the fixture app,
        // while its settings and events stay apart from t's.
        app.endpoint = t.endpoint;
        run_install_from_swg(app.handle(), test::options_for(app), source.string(), to.string());
        return app.events.payloads("install-progress");
    }
    // Paths of every request the server recorded, in arrival order, so a test can prove which
    // downloads happened and which were skipped.
    std::vector<std::string> requested() const {
        std::vector<std::string> paths;
        for (const auto& r : server.requests()) paths.push_back(r.path);
        return paths;
    }
    // Source file names in the order the system lists them.
    std::vector<std::string> listed(const fs::path& folder) const {
        std::vector<std::string> names;
        // The listing must succeed, since value() is taken without a check. Expected payload
        // orders are built from this list rather than a sorted one, because the prescan and the
        // copy follow the system's order.
        auto listing = list_files(folder);
        for (const auto& n : listing.value().names) names.push_back(n.text);
        return names;
    }

    // The fixture app whose handle, options, events and settings file the run helpers use.
    TestApp t;
    // Owns the temporary tree: source, destination and any per-case folders all live under it.
    TempDir root;
    fs::path source = root / "source";
    fs::path dest = root / "dest";
    HttpServer server;
    // A port with no listener, used by the server_unreachable start failure to make the connection
    // be refused.
    test::ClosedPort closed;
    // The settings saved in SetUp. Tests compare the loaded settings against it, or against a copy
    // with the install's own fields changed.
    Config seeded;
};

// Builds the shape of every payload that is not an end: done is false, and current, total and file
// place the item within its phase. Callers add the one phase-specific key with with().
Json phase_item(const char* phase, std::uint64_t current, std::uint64_t total, const std::string& file) {
    return Json{{"current", current}, {"done", false}, {"file", file}, {"phase", phase}, {"total", total}};
}
// Takes the payload by value, so the caller's Json is left as it was; an existing key is replaced
// rather than duplicated.
Json with(Json payload, const char* key, Json value) {
    payload[key] = std::move(value);
    return payload;
}
// The errors the payloads carry, in order.
std::vector<std::string> errors_in(const std::vector<Json>& payloads) {
    // Keeps only the error strings, without phase or file, so a test can compare the whole list of
    // failures at once. An empty result means no step failed.
    std::vector<std::string> errors;
    for (const Json& p : payloads)
        if (p.contains("error")) errors.push_back(p["error"].get<std::string>());
    return errors;
}
// Both helpers describe the exe phase as item 0 of 1. exe_start is the payload before any body
// arrives (fileProgress 0) and exe_progress is the one at 100.
Json exe_start() { return with(phase_item("exe", 0, 1, "SWGEmu.exe"), "fileProgress", 0); }
Json exe_progress() { return with(phase_item("exe", 0, 1, "SWGEmu.exe"), "fileProgress", 100); }

TEST_F(Install, EndToEndPhasesCountsAndSettings) {
    // Four source files: a.tre is missing at the destination, same.tre matches it, diff.tre
    // differs in length (10 bytes against 5), and sub/inner.tre lies in a subfolder.
    write_file(source / "a.tre", "aaaaaaaaaa");
    write_file(source / "same.tre", "same");
    write_file(source / "diff.tre", "0123456789");
    write_file(source / "sub/inner.tre", "never copied");
    write_file(dest / "same.tre", "same");
    write_file(dest / "diff.tre", "short");
    write_file(dest / "zero.bin", "");
    // The manifest mixes cases: a.tre will match its copy, patch/p.bin needs a nested folder,
    // zero.bin already exists with its 0 bytes, ../evil would escape the destination, and diff.tre
    // must grow from 10 to 12 bytes.
    serve_manifest({{{"file", "a.tre"}, {"size", 10}},
                    {{"file", "patch/p.bin"}, {"size", 3}},
                    {{"file", "zero.bin"}, {"size", 0}},
                    {{"file", "../evil"}, {"size", 1}},
                    {{"file", "diff.tre"}, {"size", 12}}});
    // A slash in a manifest path is percent-encoded in the request path, so the route is
    // patch%2Fp.bin.
    server.route("/files/patch%2Fp.bin", Reply::ok("ppp"));
    server.route("/files/diff.tre", Reply::ok("patched-diff"));
    std::optional<Config> during_exe;
    // Replaces the default route so the test can observe the settings at the moment the client
    // program is downloaded, which comes after every file phase.
    server.route("/client-exe/SWGEmu.exe", [&](const test::RecordedRequest&) {
        during_exe = load_config(t.handle());
        // Another command saves meanwhile: the install keeps what it does not own.
        EXPECT_TRUE(update_config(t.handle(), [](Config& c) { c.fps = 30; }));
        return Reply::ok(test::windows_program_64());
    });

    auto payloads = run();

    std::vector<Json> want;
    std::vector<std::string> to_copy;
    // The listing gives the three top-level files, and the sub folder is not among them, so the
    // prescan total is 3.
    const auto names = listed(source);
    ASSERT_EQ(names.size(), 3u);
    // toCopy is a running count after each name. For example, if the listing gives a.tre,
    // same.tre, diff.tre, the payloads carry 1, 1, 2, since only same.tre matches the destination.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "same.tre") to_copy.push_back(names[i]);
        want.push_back(with(phase_item("prescanning", i + 1, 3, names[i]), "toCopy", to_copy.size()));
    }
    // Copying numbers its items from 0, so current is the count already done. The total is 2, the
    // files the prescan chose.
    for (std::size_t j = 0; j < to_copy.size(); ++j) {
        want.push_back(with(phase_item("copying", j, 2, to_copy[j]), "fileProgress", 0));
        want.push_back(with(phase_item("copying", j, 2, to_copy[j]), "fileProgress", 100));  // one chunk
        want.push_back(with(phase_item("copying", j, 2, to_copy[j]), "fileProgress", 100));  // and the end
    }
    // Scanning follows the manifest's order, and toPatch is a running count. a.tre now matches its
    // 10 bytes (0), patch/p.bin is missing (1), zero.bin already holds its 0 bytes (still 1),
    // ../evil is counted (2), and diff.tre holds the 10 copied bytes, not 12 (3).
    const std::vector<std::pair<std::string, int>> scanned = {
        {"a.tre", 0}, {"patch/p.bin", 1}, {"zero.bin", 1}, {"../evil", 2}, {"diff.tre", 3}};
    for (std::size_t k = 0; k < scanned.size(); ++k)
        want.push_back(with(phase_item("scanning", k + 1, 5, scanned[k].first), "toPatch", scanned[k].second));
    // Patching visits the three counted items. ../evil fails before any request is made, so its
    // start payload is followed by its error and by no progress.
    want.push_back(with(phase_item("patching", 0, 3, "patch/p.bin"), "fileProgress", 0));
    want.push_back(with(phase_item("patching", 0, 3, "patch/p.bin"), "fileProgress", 100));
    want.push_back(with(phase_item("patching", 1, 3, "../evil"), "fileProgress", 0));
    want.push_back(with(phase_item("patching", 1, 3, "../evil"), "error",
                        "Failed to download ../evil: not a valid client file path"));
    want.push_back(with(phase_item("patching", 2, 3, "diff.tre"), "fileProgress", 0));
    want.push_back(with(phase_item("patching", 2, 3, "diff.tre"), "fileProgress", 100));
    want.push_back(exe_start());
    want.push_back(exe_progress());
    // Two of the three files arrived: the refused path is no patch, and the
    // one file not installed.
    want.push_back(Json{{"clientExeFailed", false},
                        {"clientExeName", "SWGEmu.exe"},
                        {"clientPath", dest.string()},
                        {"current", 3},
                        {"done", true},
                        {"file", ""},
                        {"notInstalledCount", 1},
                        {"patchedCount", 2},
                        {"phase", "done"},
                        {"total", 3}});
    EXPECT_EQ(payloads, want);

    // Only the two patched files and the client program were downloaded: a.tre and zero.bin
    // already matched, and ../evil was refused without a request.
    EXPECT_EQ(requested(), (std::vector<std::string>{"/manifest.json", "/files/patch%2Fp.bin", "/files/diff.tre",
                                                     "/client-exe/SWGEmu.exe"}));
    EXPECT_EQ(test::read_file(dest / "a.tre"), "aaaaaaaaaa");
    EXPECT_EQ(test::read_file(dest / "patch/p.bin"), "ppp");
    EXPECT_EQ(test::read_file(dest / "diff.tre"), "patched-diff");
    EXPECT_EQ(test::read_file(dest / "SWGEmu.exe"), test::windows_program_64());
    // Neither the subfolder nor a file outside the destination was created; root/evil is where
    // ../evil would land from dest.
    EXPECT_FALSE(fs::exists(dest / "sub"));
    EXPECT_FALSE(fs::exists(root / "evil"));

    // The settings were loaded inside the exe route. Equality with the seed means the install had
    // not yet saved when the client program was fetched.
    ASSERT_TRUE(during_exe.has_value());
    EXPECT_EQ(*during_exe, seeded) << "settings written before the end";
    // The end result keeps fps 30 from the other command's save and sets only the install's
    // fields: clientPath, clientExeName and hasInstalled.
    Config want_config = seeded;
    want_config.fps = 30;
    want_config.clientPath = dest.string();
    want_config.clientExeName = "SWGEmu.exe";
    want_config.hasInstalled = true;
    EXPECT_EQ(load_config(t.handle()), want_config);
}

TEST_F(Install, SameFolderCopiesNothingAndOpensNothingForWriting) {
    // An empty file sits beside the data, so the prescan also meets a 0-byte file that is the same
    // on both sides.
    write_file(source / "data.tre", "original data");
    write_file(source / "empty.tre", "");
    const auto stamp = fs::last_write_time(source / "data.tre");
    serve_manifest(Json::array());
    // The destination is the source under another spelling ending in ".", so every file is already
    // in place and none is copied.
    auto payloads = run(source.string(), (source / ".").string());
    for (const Json& p : payloads) EXPECT_NE(p.value("phase", ""), "copying") << p.dump();
    // Two prescan payloads come first, then at least the exe and end payloads.
    ASSERT_GE(payloads.size(), 4u);
    // The second payload is the last prescan item, so its toCopy is the final count.
    EXPECT_EQ(payloads[1]["toCopy"], 0);
    EXPECT_EQ(test::read_file(source / "data.tre"), "original data");
    // An unchanged modification time shows the file was not rewritten, even with the same bytes.
    EXPECT_EQ(fs::last_write_time(source / "data.tre"), stamp);
    // clientPath records the destination exactly as given, not rewritten to the source's spelling.
    EXPECT_EQ(payloads.back()["clientPath"], (source / ".").string());
}

TEST_F(Install, DestinationThatBecameTheSourceFileIsSkippedNotFailed) {
    write_file(source / "a.tre", "source data");
    serve_manifest(Json::array());
    // After the prescan chose the file, the destination turns into a hard link of the source.
    t.events.on_event(1, [this] {
        fs::create_directories(dest);
        fs::create_hard_link(source / "a.tre", dest / "a.tre");
    });
    auto payloads = run();
    ASSERT_GE(payloads.size(), 3u);
    EXPECT_EQ(payloads[0]["toCopy"], 1);
    // The copy of a.tre starts and then ends silently: the next payload is the exe phase, with no
    // progress and no error for a.tre.
    EXPECT_EQ(payloads[1], with(phase_item("copying", 0, 1, "a.tre"), "fileProgress", 0));
    EXPECT_EQ(payloads[2], exe_start()) << "the same file was copied or reported";
    // Writing to a hard link of the source would write into the same file. The source's bytes show
    // it was left alone.
    EXPECT_EQ(test::read_file(source / "a.tre"), "source data");
}

TEST_F(Install, EmptyManifestStillFetchesTheClientAndFailuresAreReported) {
    // The only source file is a client program under another name. With an empty manifest there is
    // no scanning or patching payload at all.
    write_file(source / "SWGClient.exe", "client");
    serve_manifest(Json::array());
    // A 404 for the client download makes the exe phase fail after its start payload.
    server.route("/client-exe/SWGEmu.exe", Reply::with_status(404, "gone"));
    auto payloads = run();
    // The end falls back to the copied SWGClient.exe as the program name and flags the failed
    // download. notInstalledCount 1 is SWGEmu.exe, and total 0 is the empty manifest's item count.
    std::vector<Json> want = {
        with(phase_item("prescanning", 1, 1, "SWGClient.exe"), "toCopy", 1),
        with(phase_item("copying", 0, 1, "SWGClient.exe"), "fileProgress", 0),
        with(phase_item("copying", 0, 1, "SWGClient.exe"), "fileProgress", 100),
        with(phase_item("copying", 0, 1, "SWGClient.exe"), "fileProgress", 100),
        exe_start(),
        with(phase_item("exe", 0, 1, "SWGEmu.exe"), "error", "Failed to download SWGEmu.exe: HTTP status 404"),
        Json{{"clientExeFailed", true},
             {"clientExeName", "SWGClient.exe"},
             {"clientPath", dest.string()},
             {"current", 0},
             {"done", true},
             {"file", ""},
             {"notInstalledCount", 1},
             {"patchedCount", 0},
             {"phase", "done"},
             {"total", 0}}};
    EXPECT_EQ(payloads, want);
    EXPECT_FALSE(fs::exists(dest / "SWGEmu.exe"));
    // The install is still recorded, with the copied program as the one named.
    Config config = load_config(t.handle());
    EXPECT_TRUE(config.hasInstalled);
    EXPECT_EQ(config.clientExeName, "SWGClient.exe");
}

// Nothing is lost by a source that cannot be listed: the patch server has
// every file.
TEST_F(Install, ASourceThatCannotBeListedCopiesNothingAndTheManifestInstalls) {
    // A regular file passed as the source cannot be listed, so the run starts at the manifest scan
    // with no prescan or copy payload.
    const fs::path file = root / "old-client.zip";
    write_file(file, "not a folder");
    serve_manifest({{{"file", "data/a.tre"}, {"size", 3}}});
    server.route("/files/data%2Fa.tre", Reply::ok("aaa"));
    auto payloads = run(file.string(), dest.string());
    const std::vector<Json> want = {with(phase_item("scanning", 1, 1, "data/a.tre"), "toPatch", 1),
                                    with(phase_item("patching", 0, 1, "data/a.tre"), "fileProgress", 0),
                                    with(phase_item("patching", 0, 1, "data/a.tre"), "fileProgress", 100),
                                    exe_start(),
                                    exe_progress(),
                                    Json{{"clientExeFailed", false},
                                         {"clientExeName", "SWGEmu.exe"},
                                         {"clientPath", dest.string()},
                                         {"current", 1},
                                         {"done", true},
                                         {"file", ""},
                                         {"notInstalledCount", 0},
                                         {"patchedCount", 1},
                                         {"phase", "done"},
                                         {"total", 1}}};
    EXPECT_EQ(payloads, want);
    EXPECT_EQ(test::read_file(dest / "data/a.tre"), "aaa");
    // The source path is left as it was.
    EXPECT_EQ(test::read_file(file), "not a folder");
    // A source that cannot be listed does not stop the install from saving the destination.
    EXPECT_EQ(load_config(t.handle()).clientPath, dest.string());
}

// The source's files are those its listing gives: all of them, or those
// gathered before a break part-way (the manifest's scan then finds whatever
// else is missing).
TEST_F(Install, TheSourceListingGivesTheFilesPrescannedAndCopied) {
    struct Case {
        const char* name;
        bool broken;  // the system denies every read of the listing after the first
    };
    const Case cases[] = {{"whole", false}, {"broken-after-its-first-read", true}};
    // Long names in a large folder make the listing span more than one read, which the broken case
    // needs. The LT check below fails if a single read returned everything.
    test::write_long_named_files(source, 400);
    const std::vector<std::string> all = listed(source);
    ASSERT_EQ(all.size(), 400u);
    serve_manifest(Json::array());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path to = root / c.name;
        // A fresh app per case keeps each case's payloads and settings apart.
        TestApp app;
        app.endpoint = t.endpoint;
        {
            // The denial lives only in this block, so it ends once the install returns.
            std::optional<test::DeniedListing> denied;
            if (c.broken) {
                denied.emplace(source);
                ASSERT_TRUE(denied->armed()) << denied->error();
            }
            run_install_from_swg(app.handle(), test::options_for(app), source.string(), to.string());
            if (denied) {
                // Exactly one read was denied: the install stopped listing at the first failure
                // rather than trying again.
                EXPECT_EQ(denied->denied(), 1);
            }
        }
        std::vector<std::string> prescanned, copied;
        for (const Json& p : app.events.payloads("install-progress")) {
            if (p.value("phase", "") == "prescanning") prescanned.push_back(p["file"].get<std::string>());
            // Only the fileProgress 0 payload is counted, since each copied file also emits
            // progress payloads.
            if (p.value("phase", "") == "copying" && p.value("fileProgress", -1) == 0)
                copied.push_back(p["file"].get<std::string>());
        }
        ASSERT_FALSE(prescanned.empty()) << "the names gathered before the break were dropped";
        if (c.broken) {
            EXPECT_LT(prescanned.size(), all.size()) << "the first read held the whole folder";
        } else {
            EXPECT_EQ(prescanned.size(), all.size());
        }
        // The gathered names are the first prescanned.size() names of the full listing, in the
        // same order.
        const std::vector<std::string> gathered(all.begin(),
                                                all.begin() + static_cast<std::ptrdiff_t>(prescanned.size()));
        EXPECT_EQ(prescanned, gathered);
        EXPECT_EQ(copied, gathered);
        // Besides the gathered files, the destination holds only the downloaded client program,
        // because the manifest is empty.
        std::set<std::string> want(gathered.begin(), gathered.end());
        want.insert("SWGEmu.exe");
        EXPECT_EQ(test::names_in(to), want);
        EXPECT_EQ(app.events.payloads("install-progress").back()["phase"], "done");
    }
}

TEST_F(Install, ZeroLengthEntryIsInOrderAndAMissingExeRecordsNoName) {
    // zero.bin already holds its manifest size of 0 bytes, so scanning finds nothing to patch.
    write_file(dest / "zero.bin", "");
    serve_manifest({{{"file", "zero.bin"}, {"size", 0}}});
    // The exe download fails and the empty source has no program to copy, so no program name can
    // be recorded.
    server.route("/client-exe/SWGEmu.exe", Reply::with_status(500, "down"));
    auto payloads = run();
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back()["patchedCount"], 0);
    EXPECT_EQ(payloads.back()["clientExeName"], "");
    EXPECT_EQ(load_config(t.handle()).clientExeName, "");
}

TEST_F(Install, FileSizeLimitFailsTransfersAndKeepsPreviousFiles) {
    // big.bin's 300000 bytes exceed the 100000-byte limit set below for the copy, and huge.bin's
    // 250000 bytes exceed it for the download.
    const std::string big(300000, 'b');
    write_file(source / "big.bin", big);
    // Older, smaller copies sit at the destination; both must survive the failures.
    write_file(dest / "big.bin", "old big");
    write_file(dest / "huge.bin", "old huge");
    serve_manifest({{{"file", "huge.bin"}, {"size", 250000}}});
    server.route("/files/huge.bin", Reply::ok(std::string(250000, 'h')));
    std::vector<Json> payloads;
    {
        // The limit holds only for the run inside this block.
        FileSizeLimit limit(100000);
        payloads = run();
    }
    std::vector<std::string> errors;
    for (const Json& p : payloads)
        if (p.contains("error")) errors.push_back(p["phase"].get<std::string>() + " " + p["error"].get<std::string>());
    // Each transfer fails under its own phase and file, and the copy's failure does not stop the
    // run before the download.
    EXPECT_EQ(errors, (std::vector<std::string>{"copying Failed to copy big.bin: File too large (os error 27)",
                                                "patching Failed to download huge.bin: File too large (os error 27)"}));
    // The old contents show that neither failed transfer overwrote its target.
    EXPECT_EQ(test::read_file(dest / "big.bin"), "old big");
    EXPECT_EQ(test::read_file(dest / "huge.bin"), "old huge");
    EXPECT_EQ(payloads.back()["phase"], "done");
    EXPECT_EQ(payloads.back()["patchedCount"], 0) << "a failed download counted as patched";
    // total counts the one manifest item; big.bin is not in the manifest.
    EXPECT_EQ(payloads.back()["total"], 1);
    // Failed transfers do not stop the install from being recorded.
    EXPECT_TRUE(load_config(t.handle()).hasInstalled);
}

// The install knows every patched file's size from the manifest: a body of
// another length fails that item (the page then ends with its partial-result
// line), keeps the target as it was and leaves no temporary file, whether or
// not the server sent a length.
TEST_F(Install, APatchedFileArrivesOnlyWithTheManifestsSize) {
    struct Case {
        const char* name;
        std::uint64_t size;  // the manifest's
        Reply reply;
        std::string error;  // "" when the file arrives
    };
    // Each row pairs a manifest size with a server body. The rows cover a body too short or too
    // long without a length, a wrong announced length, the right announced length cut short, and a
    // whole body with no length.
    const Case cases[] = {
        {"cut by the close, no length sent", 30000, Reply::until_close(std::string(100, 'c')),
         "Failed to download cut.tre: response body ended after 100 of the expected 30000 bytes"},
        {"longer, ended by the close", 10, Reply::until_close(std::string(12, 'x')),
         "Failed to download cut.tre: response body longer than the expected 10 bytes: 12 received"},
        {"another length announced and sent", 30000, Reply::ok(std::string(100, 'c')),
         "Failed to download cut.tre: Content-Length of 100 bytes differs from the expected 30000 bytes"},
        {"the manifest's size announced, then cut", 30000,
         Reply::raw(test::http_response(200, "Content-Length: 30000\r\n", std::string(100, 'c'))),
         "Failed to download cut.tre: response body ended after 100 of 30000 bytes"},
        {"whole, ended by the close", 30000, Reply::until_close(std::string(30000, 'w')), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path to = root / c.name;
        // Every case starts with an old 3-byte cut.tre, which differs from each manifest size, so
        // it is always scanned and downloaded.
        write_file(to / "cut.tre", "old");
        serve_manifest({{{"file", "cut.tre"}, {"size", c.size}}, {{"file", "fine.tre"}, {"size", 3}}});
        server.route("/files/cut.tre", c.reply);
        // fine.tre always arrives, so patchedCount tells the cases apart: 2 when cut.tre arrives,
        // 1 when it fails.
        server.route("/files/fine.tre", Reply::until_close("fff"));
        TestApp app;
        const auto payloads = run_into(app, to);

        const bool arrives = c.error.empty();
        EXPECT_EQ(errors_in(payloads), arrives ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        ASSERT_FALSE(payloads.empty());
        EXPECT_EQ(payloads.back()["phase"], "done");
        EXPECT_EQ(payloads.back()["patchedCount"], arrives ? 2 : 1) << "a cut file counted as patched";
        // Only the whole case arrives, with 30000 'w' bytes; every failure leaves the old bytes.
        EXPECT_EQ(test::read_file(to / "cut.tre"), arrives ? std::string(c.size, 'w') : "old");
        EXPECT_EQ(test::read_file(to / "fine.tre"), "fff");
        // The listing shows no leftover temporary file next to the targets.
        EXPECT_EQ(test::names_in(to), (std::set<std::string>{"SWGEmu.exe", "cut.tre", "fine.tre"}))
            << "a temporary file was left";
    }
}

// The end counts the files not in place, each once however many of its steps
// failed and none that a later step brought, and says whether the client
// program is among them (a full scan checks only the manifest's files).
TEST_F(Install, TheEndCountsEachFileNotInPlaceOnceAndSaysWhenTheClientProgramFailed) {
    struct Case {
        const char* name;
        std::string content;  // a.tre's, in the source and at the patch server
        Reply exe;
        std::function<fs::path()> folder;  // the destination
        // Makes the row's fault, held while it lives, or says in `error` why it could not.
        std::function<std::shared_ptr<void>(TestApp& app, std::string& error)> fault;
        // The number of error payloads expected, and the end's notInstalledCount and
        // clientExeFailed.
        std::size_t failed_steps;
        std::uint64_t not_installed;
        bool exe_failed;
    };
    // A 256 KiB tmpfs for the full-disk row; that row's fault fills it before the run.
    auto disk = std::make_shared<test::SmallTmpfs>(256 * 1024);
    const std::string big(300000, 'a');
    // Announces 30000 bytes but sends 100, so the client program fails against its own length.
    const Reply exe_cut = Reply::raw(test::http_response(200, "Content-Length: 30000\r\n", std::string(100, 'M')));
    const auto no_fault = [](TestApp&, std::string&) { return std::shared_ptr<void>(); };
    // For example, in the file-size row the 300000-byte a.tre fails its copy and then its download
    // (2 errors), leaving one file missing (1) while the client program arrives. On the full disk
    // the program fails too (3 errors, 2 missing).
    const Case cases[] = {
        {"one file's copy and then its download over the file-size limit", big, Reply::ok(test::windows_program_64()),
         [&] { return root / "limit"; }, [](TestApp&, std::string&) { return std::make_shared<FileSizeLimit>(100000); },
         2, 1, false},
        {"a full disk: one file's copy and download, and the client program", "aaa",
         Reply::ok(test::windows_program_64()), [&] { return disk->path() / "dest"; },
         [&](TestApp&, std::string& error) -> std::shared_ptr<void> {
             if (!disk->mounted()) {
                 error = "no small disk: " + disk->error();
             } else {
                 // The destination folder is made before the fill, so the run finds it already
                 // existing.
                 fs::create_directories(disk->path() / "dest");
                 disk->fill();
             }
             return disk;
         },
         3, 2, true},
        {"a copy that fails and the download that then brings the file", "aaa", Reply::ok(test::windows_program_64()),
         [&] { return root / "brought"; },
         [&](TestApp& app, std::string&) {
             // The source file goes once the prescan has chosen it.
             app.events.on_event(1, [&] { fs::remove(source / "a.tre"); });
             return std::shared_ptr<void>();
         },
         1, 0, false},
        {"the client program cut against its length", "aaa", exe_cut, [&] { return root / "cut"; }, no_fault, 1, 1,
         true},
    };
    std::string not_made;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, because the brought row removes the source file.
        write_file(source / "a.tre", c.content);
        // The manifest size is the content's length, so a file that arrives whole counts as in
        // place.
        serve_manifest({{{"file", "a.tre"}, {"size", c.content.size()}}});
        server.route("/files/a.tre", Reply::ok(c.content));
        server.route("/client-exe/SWGEmu.exe", c.exe);
        TestApp app;
        app.endpoint = t.endpoint;
        const fs::path to = c.folder();
        {
            std::string error;
            // The fault lives until this block ends, so the run meets it and the checks below do
            // not.
            auto fault = c.fault(app, error);
            if (!error.empty()) {
                not_made += error + "; ";
                // A fault that could not be made skips its row and is reported at the end instead
                // of passing silently.
                continue;
            }
            run_install_from_swg(app.handle(), test::options_for(app), source.string(), to.string());
        }
        const auto payloads = app.events.payloads("install-progress");
        std::size_t failed_steps = 0;
        for (const Json& p : payloads) failed_steps += p.contains("error") ? 1 : 0;
        EXPECT_EQ(failed_steps, c.failed_steps);
        ASSERT_FALSE(payloads.empty());
        const Json& end = payloads.back();
        EXPECT_EQ(end["phase"], "done");
        EXPECT_EQ(end["notInstalledCount"], c.not_installed);
        EXPECT_EQ(end["clientExeFailed"], c.exe_failed);
    }
    // Every case needs its real failure: a machine that cannot make one fails the test.
    EXPECT_TRUE(not_made.empty()) << not_made;
}

// The client program is in place only as a whole Windows program, whether or
// not the server sent a length: a page or a cut body is removed with its
// temporary file, and a program already at the destination is kept.
TEST_F(Install, TheClientProgramArrivesOnlyAsAWholeWindowsProgram) {
    const std::string& program = test::windows_program_64();
    const std::string& older = test::windows_program_32();
    // A maintenance page answered with status 200: it has no DOS header, which is enough to reject
    // it.
    const std::string page = "<!DOCTYPE html>\n<html><body><h1>Maintenance</h1></body></html>\n";
    // Half the program is rejected because a section ends past the file's end, as cut_error's text
    // shows.
    const std::string half = program.substr(0, program.size() / 2);
    const std::string cut_error =
        "Failed to download SWGEmu.exe: not a whole Windows program: section 2 of 10 ends at "
        "byte 7680, past the file's " +
        std::to_string(half.size());
    const std::string page_error = "Failed to download SWGEmu.exe: not a whole Windows program: no DOS header";
    struct Case {
        const char* name;
        Reply reply;
        std::optional<std::string> before;  // the destination's program before the install
        std::string error;                  // "" when the program arrives
        std::optional<std::string> after;   // the destination's program after it
    };
    const Case cases[] = {
        {"a page answered with 200", Reply::ok(page), std::nullopt, page_error, std::nullopt},
        {"a body the close cut, without a length", Reply::until_close(half), std::nullopt, cut_error, std::nullopt},
        {"whole, with a length", Reply::ok(program), std::nullopt, "", program},
        {"whole, without a length", Reply::until_close(program), std::nullopt, "", program},
        {"a page, over an older program", Reply::ok(page), older, page_error, older},
        {"a cut body, over an older program", Reply::until_close(half), older, cut_error, older},
        {"whole, over an older program", Reply::ok(program), older, "", program},
    };
    serve_manifest(Json::array());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path to = root / c.name;
        fs::create_directories(to);
        // Some rows place an older 32-bit program at the destination before the install.
        if (c.before) write_file(to / "SWGEmu.exe", *c.before);
        server.route("/client-exe/SWGEmu.exe", c.reply);
        TestApp app;
        const auto payloads = run_into(app, to);

        const bool arrives = c.error.empty();
        EXPECT_EQ(errors_in(payloads), arrives ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        ASSERT_FALSE(payloads.empty());
        const Json& end = payloads.back();
        EXPECT_EQ(end["phase"], "done");
        EXPECT_EQ(end["clientExeFailed"], !arrives);
        // With an empty manifest, the failed client program is the only file not in place.
        EXPECT_EQ(end["notInstalledCount"], arrives ? 0 : 1);
        // A program kept at the destination is still the one recorded.
        EXPECT_EQ(end["clientExeName"], c.after ? "SWGEmu.exe" : "");
        EXPECT_EQ(load_config(app.handle()).clientExeName, c.after ? "SWGEmu.exe" : "");
        if (c.after) {
            EXPECT_EQ(test::read_file(to / "SWGEmu.exe"), *c.after);
            EXPECT_EQ(test::names_in(to), std::set<std::string>{"SWGEmu.exe"}) << "a temporary file was left";
        } else {
            EXPECT_EQ(test::names_in(to), std::set<std::string>{}) << "the body or its temporary file was left";
        }
    }
}

// A failed copy counts by what the destination holds once the install ends:
// a manifest's file that the destination already held whole is in place, a
// file the manifest does not list stays missing however old a one is there.
TEST_F(Install, AFailedCopyCountsByWhatTheDestinationHoldsAfterwards) {
    struct Case {
        const char* name;
        Json manifest;
        std::uint64_t not_installed;
    };
    // In the listed row, the manifest size 3 matches the old 3-byte file, so scanning finds it
    // whole and nothing is downloaded. In the unlisted row, that old file counts as missing.
    const Case cases[] = {
        {"listed, and already whole at the destination", Json::array({{{"file", "a.tre"}, {"size", 3}}}), 0},
        {"not listed, an older one at the destination", Json::array(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "newer" is 5 bytes against the destination's 3, so the prescan chooses it for copying.
        write_file(source / "a.tre", "newer");
        serve_manifest(c.manifest);
        const fs::path to = root / c.name;
        write_file(to / "a.tre", "old");
        TestApp app;
        // The source file goes once the prescan has chosen it (the lengths differ).
        app.events.on_event(1, [&] { fs::remove(source / "a.tre"); });
        const auto payloads = run_into(app, to);

        // The copy fails with "No such file or directory" because the source file is gone by then.
        EXPECT_EQ(errors_in(payloads),
                  std::vector<std::string>{"Failed to copy a.tre: No such file or directory (os error 2)"});
        ASSERT_FALSE(payloads.empty());
        EXPECT_EQ(payloads.back()["notInstalledCount"], c.not_installed);
        EXPECT_EQ(payloads.back()["patchedCount"], 0);
        EXPECT_EQ(test::read_file(to / "a.tre"), "old");
    }
    // Each row requested only the manifest and the client program, so a.tre was downloaded in
    // neither.
    EXPECT_EQ(requested(), (std::vector<std::string>{"/manifest.json", "/client-exe/SWGEmu.exe", "/manifest.json",
                                                     "/client-exe/SWGEmu.exe"}))
        << "a file the destination held whole was downloaded";
}

// Where files were not installed for want of room on the disk (it was full,
// or the free-space reserve refused them), the end says so; other reasons
// leave it unsaid. Each on a real small disk.
TEST_F(Install, TheEndSaysWhenTheDiskHadNoRoom) {
    // The same 20000-byte file is copied and then downloaded, so each fault meets both transfers.
    const std::string content(20000, 'a');
    write_file(source / "a.tre", content);
    serve_manifest({{{"file", "a.tre"}, {"size", content.size()}}});
    server.route("/files/a.tre", Reply::ok(content));
    std::string not_made;
    for (const test::DiskFault& c : test::disk_faults()) {
        SCOPED_TRACE(c.name);
        // A new small tmpfs for each fault, so one case's state does not carry into the next.
        test::SmallTmpfs disk(std::uint64_t{256} * 1024, 64);
        if (!disk.mounted()) {
            not_made += "no small disk: " + disk.error() + "; ";
            continue;
        }
        const fs::path to = disk / "dest";
        fs::create_directories(to);
        TestApp app;
        std::vector<Json> payloads;
        {
            // The fault is held while the install runs and released when the block ends.
            auto fault = c.make(disk);
            payloads = run_into(app, to);
        }
        std::vector<std::string> failed;
        for (const Json& p : payloads) {
            if (!p.contains("error")) continue;
            failed.push_back(p["file"].get<std::string>());
            // Every error carries the fault's own reason text.
            EXPECT_NE(p["error"].get<std::string>().find(c.reason), std::string::npos) << p["error"];
        }
        // Three failures in order: the copy of a.tre, its download, then the client program.
        EXPECT_EQ(failed, (std::vector<std::string>{"a.tre", "a.tre", "SWGEmu.exe"}));
        ASSERT_FALSE(payloads.empty());
        const Json& end = payloads.back();
        EXPECT_EQ(end["phase"], "done");
        EXPECT_EQ(end["notInstalledCount"], 2);
        // diskFull is present, and then true, only for faults that leave no room; other faults
        // leave the key out.
        EXPECT_EQ(end.contains("diskFull"), c.no_room);
        if (c.no_room) {
            EXPECT_EQ(end["diskFull"], true);
        }
    }
    // Every case needs its real failure: a machine that cannot make one fails the test.
    EXPECT_TRUE(not_made.empty()) << not_made;
}

struct CancelCase {
    // The phase in whose first item the cancel is set.
    const char* phase;
    // Whether the cancel ends the run early; for the exe phase it does not.
    bool stops;
    std::size_t payloads_of_first_item;  // before the cancel is seen
};

// Gives the cancel tests the Install fixture together with a CancelCase parameter.
class InstallCancel : public Install, public ::testing::WithParamInterface<CancelCase> {};

// A cancel during the first item of a phase lets that item finish and stops
// before the second; during the client download it changes nothing.
TEST_P(InstallCancel, TakesEffectBeforeTheNextItemOfThePhase) {
    // Two source files and two manifest entries give each cancellable phase a second item to stop
    // before.
    write_file(source / "x1", "1");
    write_file(source / "x2", "2");
    serve_manifest({{{"file", "m1"}, {"size", 1}}, {{"file", "m2"}, {"size", 1}}});
    server.route("/files/m1", Reply::ok("a"));
    server.route("/files/m2", Reply::ok("b"));

    // A dry run in a twin destination finds the phase's first payload.
    auto dry = run(source.string(), (root / "dry").string());
    // first becomes the 0-based index of the phase's first payload in the dry run.
    std::size_t first = 0;
    while (first < dry.size() && dry[first].value("phase", "") != GetParam().phase) ++first;
    ASSERT_LT(first, dry.size());

    TestApp second;
    second.endpoint = t.endpoint;
    // Events are counted from 1, so event first + 1 is the phase's first payload, and the cancel
    // is set right after it is emitted.
    second.events.on_event(first + 1, [&second] { second.cancel = true; });
    run_install_from_swg(second.handle(), test::options_for(second), source.string(), dest.string());
    auto payloads = second.events.payloads("install-progress");
    if (GetParam().stops) {
        // For example, in copying, first is 2 (two prescan payloads), the first copy emits its 3
        // payloads, and the cancel payload follows: 6 in all.
        ASSERT_EQ(payloads.size(), first + GetParam().payloads_of_first_item + 1);
        // The cancelled end names the phase and counts one finished item of its two.
        EXPECT_EQ(payloads.back(), (Json{{"cancelled", true},
                                         {"current", 1},
                                         {"done", true},
                                         {"file", ""},
                                         {"phase", GetParam().phase},
                                         {"total", 2}}));
        // The row's app had no settings file before, so any file would be the install's.
        EXPECT_FALSE(fs::exists(second.config_file())) << "a cancelled install wrote the settings";
    } else {
        EXPECT_EQ(payloads.back()["phase"], "done");
        // A cancel during the client download changes nothing: the run emits as many payloads as
        // the dry run and saves the settings.
        EXPECT_EQ(payloads.size(), dry.size());
        EXPECT_EQ(load_config(second.handle()).clientPath, dest.string());
        // The flag was set, so the run completed although it was cancelled.
        EXPECT_TRUE(second.cancel.load());
    }
}

// Each test is named after its phase.
INSTANTIATE_TEST_SUITE_P(Cases, InstallCancel,
                         ::testing::Values(CancelCase{"prescanning", true, 1}, CancelCase{"copying", true, 3},
                                           CancelCase{"scanning", true, 1}, CancelCase{"patching", true, 2},
                                           CancelCase{"exe", false, 0}),
                         [](const auto& info) { return std::string(info.param.phase); });

struct StartFailure {
    const char* name;
    // Builds the source and destination for the run. It may change the fixture first, such as
    // writing a file, pointing at the closed port or re-routing the manifest.
    std::function<std::pair<std::string, std::string>(Install&)> folders;  // sourceDir, destDir
    // Compared as a prefix, since some messages go on with a path or parser text.
    std::string error_prefix;
};

class InstallStartFailures : public Install, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(InstallStartFailures, EndWithOneFailurePayloadAndLeaveTheSettings) {
    serve_manifest(Json::array());
    // The settings file's bytes before the run, so the test can show a failed start leaves them
    // untouched.
    const std::string before = test::read_file(t.config_file());
    auto [from, to] = GetParam().folders(*this);
    auto payloads = run(from, to);
    // A start failure is a single end payload and nothing else.
    ASSERT_EQ(payloads.size(), 1u);
    const std::string error = payloads[0].value("error", "");
    EXPECT_EQ(error.substr(0, GetParam().error_prefix.size()), GetParam().error_prefix) << error;
    // That payload holds only done and error.
    EXPECT_EQ(payloads[0], (Json{{"done", true}, {"error", error}}));
    EXPECT_EQ(test::read_file(t.config_file()), before);
    // The source is checked before the destination is created, so a bad source leaves no
    // destination folder.
    if (error.starts_with("Source")) {
        EXPECT_FALSE(fs::exists(to)) << "created before the source was checked";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallStartFailures,
    ::testing::Values(StartFailure{"source_missing",
                                   [](Install& s) {
                                       return std::pair{(s.root / "none").string(), s.dest.string()};
                                   },
                                   "Source folder does not exist."},
                      StartFailure{"source_empty",
                                   [](Install& s) {
                                       // An empty source path is refused.
                                       return std::pair{std::string(), s.dest.string()};
                                   },
                                   "Source directory: \"\" is not valid."},
                      StartFailure{"source_relative",
                                   [](Install& s) {
                                       // A relative source is refused even though "." exists.
                                       return std::pair{std::string("."), s.dest.string()};
                                   },
                                   "Source directory: \".\" is not valid."},
                      StartFailure{"dest_empty",
                                   [](Install& s) {
                                       return std::pair{s.source.string(), std::string()};
                                   },
                                   "Destination: \"\" is not valid."},
                      StartFailure{"dest_relative",
                                   [](Install& s) {
                                       // A relative destination is refused even though the source
                                       // is valid.
                                       return std::pair{s.source.string(), std::string("dest")};
                                   },
                                   "Destination: \"dest\" is not valid."},
                      StartFailure{"dest_is_a_file",
                                   [](Install& s) {
                                       // An existing regular file where the destination folder
                                       // should be.
                                       write_file(s.root / "file", "x");
                                       return std::pair{s.source.string(), (s.root / "file").string()};
                                   },
                                   "Destination: \""},
                      StartFailure{"dest_cannot_be_created",
                                   [](Install& s) {
                                       write_file(s.root / "file", "x");
                                       // The destination's parent is a regular file, so creating
                                       // the folder fails with "Not a directory".
                                       return std::pair{s.source.string(), (s.root / "file/dest").string()};
                                   },
                                   "Could not create the destination folder: Not a directory (os error 20)"},
                      StartFailure{"server_unreachable",
                                   [](Install& s) {
                                       // Only the patch port changes, so the run fails when it
                                       // reaches for the server.
                                       s.t.endpoint.patch_port = s.closed.port();
                                       return std::pair{s.source.string(), s.dest.string()};
                                   },
                                   "Could not reach update server: Connection refused (os error 111)"},
                      StartFailure{"manifest_not_json",
                                   [](Install& s) {
                                       // A manifest body that is not JSON.
                                       s.server.route("/manifest.json", Reply::ok("not json"));
                                       return std::pair{s.source.string(), s.dest.string()};
                                   },
                                   "Manifest parse error: "}),
    [](const auto& info) { return std::string(info.param.name); });

struct DirCase {
    const char* name;
    // Builds the source and destination under the test's root.
    std::function<std::pair<std::string, std::string>(const fs::path&)> folders;
    const char* error;  // nullptr when ok
};

// A plain parameterized test: check_install_directories needs no app or server.
class CheckInstallDirectories : public ::testing::TestWithParam<DirCase> {};

TEST_P(CheckInstallDirectories, AnswersAtOnceAndCreatesNothing) {
    TempDir root;
    // The root holds one source folder and one regular file; no row creates anything else.
    fs::create_directories(root / "src");
    write_file(root / "file", "x");
    auto [from, to] = GetParam().folders(root.path());
    // The answer is a Json object: {"ok": true}, or {"ok": false, "error": ...}.
    Json answer = check_install_directories(from, to);
    if (GetParam().error == nullptr) {
        EXPECT_EQ(answer, (Json{{"ok", true}}));
    } else {
        std::string error = GetParam().error;
        // The expected text names the path it is about: the source for Source messages, otherwise
        // the destination. Every error row has a {} placeholder.
        error.replace(error.find("{}"), 2, error.starts_with("Source") ? from : to);
        EXPECT_EQ(answer, (Json{{"ok", false}, {"error", error}}));
    }
    // root/new, which several rows name as the destination, is never created by the check.
    EXPECT_FALSE(fs::exists(root / "new"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInstallDirectories,
    ::testing::Values(DirCase{"both_folders",
                              [](const fs::path& r) {
                                  // The root itself exists, so it is a valid destination.
                                  return std::pair{(r / "src").string(), r.string()};
                              },
                              nullptr},
                      DirCase{"dest_with_existing_parent",
                              [](const fs::path& r) {
                                  // A missing destination is accepted when its parent exists.
                                  return std::pair{(r / "src").string(), (r / "new").string()};
                              },
                              nullptr},
                      DirCase{"dest_root",
                              [](const fs::path& r) {
                                  // The filesystem root is accepted as a destination.
                                  return std::pair{(r / "src").string(), std::string("/")};
                              },
                              nullptr},
                      DirCase{"dest_with_existing_parent_and_a_trailing_separator",
                              [](const fs::path& r) {
                                  return std::pair{(r / "src").string(), (r / "new/").string()};
                              },
                              nullptr},
                      DirCase{"dest_with_existing_parent_ending_in_dot",
                              [](const fs::path& r) {
                                  // Trailing separators and dot components still name new, whose
                                  // parent exists.
                                  return std::pair{(r / "src").string(), (r / "new/./").string() + "."};
                              },
                              nullptr},
                      DirCase{"dest_without_parent_and_a_trailing_separator",
                              [](const fs::path& r) {
                                  // new does not exist, so new/deeper has no parent and is refused
                                  // with or without a trailing separator.
                                  return std::pair{(r / "src").string(), (r / "new/deeper/").string()};
                              },
                              "Destination: \"{}\" is not valid."},
                      DirCase{"dest_without_parent",
                              [](const fs::path& r) {
                                  return std::pair{(r / "src").string(), (r / "new/deeper").string()};
                              },
                              "Destination: \"{}\" is not valid."},
                      DirCase{"dest_is_a_file",
                              [](const fs::path& r) {
                                  return std::pair{(r / "src").string(), (r / "file").string()};
                              },
                              "Destination: \"{}\" is not valid."},
                      DirCase{"dest_empty",
                              [](const fs::path& r) {
                                  return std::pair{(r / "src").string(), std::string()};
                              },
                              "Destination: \"{}\" is not valid."},
                      DirCase{"dest_relative",
                              [](const fs::path& r) {
                                  return std::pair{(r / "src").string(), std::string("new")};
                              },
                              "Destination: \"{}\" is not valid."},
                      DirCase{"source_is_a_file",
                              [](const fs::path& r) {
                                  // A regular file as the source is refused with the same message
                                  // as a missing one.
                                  return std::pair{(r / "file").string(), r.string()};
                              },
                              "Source directory: \"{}\" is not valid."},
                      DirCase{"source_missing",
                              [](const fs::path& r) {
                                  return std::pair{(r / "none").string(), r.string()};
                              },
                              "Source directory: \"{}\" is not valid."},
                      DirCase{"source_empty",
                              [](const fs::path& r) {
                                  return std::pair{std::string(), r.string()};
                              },
                              "Source directory: \"{}\" is not valid."},
                      DirCase{"source_relative",
                              [](const fs::path& r) {
                                  // A relative source is refused even when it names an existing
                                  // folder.
                                  return std::pair{std::string("."), r.string()};
                              },
                              "Source directory: \"{}\" is not valid."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvorn

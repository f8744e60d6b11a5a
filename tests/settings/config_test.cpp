/*
 * Tests the settings record end to end: the strict JSON reader, the fixed file text, loading that
 * falls back to defaults on any bad file, and saving through a temporary file, with the failure
 * texts each path gives. Reading accepts an object of known keys or an array of values in field
 * order. Writing produces one object layout with keys in field order. update_config loads, changes
 * and writes the record, and the concurrent test expects no change to be lost.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/temp_file.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/config_reader.hpp"
#include "support/held_lock.hpp"
#include "support/special_nodes.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

using test::read_file;
using test::TestApp;
using test::write_file;

// The exact text of a default record: two-space indent, keys in field order, numbers unquoted, a
// null manifestVersion and no final line feed. Other tests compare files against it byte for byte.
const std::string DEFAULT_FILE =
    "{\n"
    "  \"clientPath\": \"\",\n"
    "  \"clientExeName\": \"\",\n"
    "  \"fps\": 60,\n"
    "  \"ramMb\": 2048,\n"
    "  \"cameraZoom\": 64,\n"
    "  \"multiInstance\": false,\n"
    "  \"hasInstalled\": false,\n"
    "  \"saveUsername\": false,\n"
    "  \"savedUsername\": \"\",\n"
    "  \"manifestVersion\": null\n"
    "}";

// A default record that differs only in fps, the most common expectation below.
Config with_fps(std::uint32_t fps) {
    Config c;
    c.fps = fps;
    return c;
}

// Unknown keys are skipped whatever they hold, including numbers too large for a double and
// nesting 100 levels deep. A known key must hold exactly its type. fps accepts only a non-negative
// integer that fits in 32 bits, so 4294967295 passes while 4294967296, 60.0, 6e1 and -0 fail. An
// array fills fields by position and may be shorter than ten values, but eleven fail.
TEST(ReadConfigJson, StrictRules) {
    Config three;
    three.clientPath = "C:\\Games\\SWG";
    three.clientExeName = "SWGEmu.exe";
    three.fps = 30;
    Config full;
    full.clientPath = "/games/swg";
    full.clientExeName = "x.exe";
    full.fps = 1;
    full.ramMb = 2;
    full.cameraZoom = 3;
    full.multiInstance = full.hasInstalled = full.saveUsername = true;
    full.savedUsername = "bob";
    full.manifestVersion = "7";
    struct Case {
        const char* name;
        std::string text;
        std::optional<Config> expected;  // nothing: the read fails
    };
    // An expected record means the read succeeds with exactly those fields, and missing fields
    // keep their defaults. Nothing means the whole read fails; no partial record is returned.
    const Case cases[] = {
        {"empty object", "{}", Config{}},
        {"only fps", R"({"fps": 120})", with_fps(120)},
        {"largest integer", R"({"fps": 4294967295})", with_fps(4294967295u)},
        {"surrounding white space", " \t\r\n{\"fps\": 5}\n \t", with_fps(5)},
        {"unknown keys any number of times", R"({"x": [1, {"y": null}], "x": 2, "fps": 7, "x": {}})", with_fps(7)},
        {"key case matters", R"({"rammb": 1, "RamMb": 2})", Config{}},
        {"unknown key with a number too large for a double",
         R"({"x": 1E400, "y": [-1e999, {"z": 1)" + std::string(400, '0') + R"(}], "fps": 7})", with_fps(7)},
        {"number text in an unknown string", R"({"x": "1E400 \" 1E400", "fps": 8})", with_fps(8)},
        {"unknown key nested past the servers' documents' limit",
         R"({"x": )" + std::string(100, '[') + std::string(100, ']') + R"(, "fps": 9})", with_fps(9)},
        {"array of three", R"(["C:\\Games\\SWG", "SWGEmu.exe", 30])", three},
        {"empty array", "[]", Config{}},
        {"full array", R"(["/games/swg", "x.exe", 1, 2, 3, true, true, true, "bob", "7"])", full},
        {"full object",
         R"({"manifestVersion": "7", "savedUsername": "bob", "saveUsername": true, "hasInstalled": true,
             "multiInstance": true, "cameraZoom": 3, "ramMb": 2, "fps": 1, "clientExeName": "x.exe",
             "clientPath": "/games/swg"})",
         full},
        {"null manifest version", R"({"manifestVersion": null})", Config{}},
        {"empty text", "", std::nullopt},
        {"white space only", " \n\t ", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"trailing character", "{} x", std::nullopt},
        {"trailing NUL bytes", std::string("{\"fps\": 90}\0\0", 13), std::nullopt},
        {"NUL after white space", std::string("{\"fps\": 90}\n\0", 13), std::nullopt},
        {"known key with a number too large for a double", R"({"fps": 1E400})", std::nullopt},
        {"malformed huge number", R"({"x": 01E400})", std::nullopt},
        {"huge number then a stray character", R"({"x": 1E400x})", std::nullopt},
        {"second value", "{} {}", std::nullopt},
        {"trailing comma", R"({"fps": 1,})", std::nullopt},
        {"comment", "{/* c */}", std::nullopt},
        {"duplicate known key", R"({"fps": 1, "fps": 1})", std::nullopt},
        {"float", R"({"fps": 60.0})", std::nullopt},
        {"exponent", R"({"fps": 6e1})", std::nullopt},
        {"negative", R"({"fps": -1})", std::nullopt},
        {"negative zero", R"({"fps": -0})", std::nullopt},
        {"too large", R"({"fps": 4294967296})", std::nullopt},
        {"far too large", R"({"fps": 184467440737095516160})", std::nullopt},
        {"number as string", R"({"fps": "60"})", std::nullopt},
        {"null text", R"({"clientPath": null})", std::nullopt},
        {"number text", R"({"clientPath": 1})", std::nullopt},
        {"bool as number", R"({"multiInstance": 1})", std::nullopt},
        {"bool as string", R"({"multiInstance": "true"})", std::nullopt},
        {"manifest version number", R"({"manifestVersion": 3})", std::nullopt},
        {"object for a field", R"({"clientPath": {}})", std::nullopt},
        {"eleven elements", R"(["", "", 60, 2048, 64, false, false, false, "", null, 1])", std::nullopt},
        {"wrong type by position", R"(["", "", "60"])", std::nullopt},
        {"nested array element", R"([[]])", std::nullopt},
        {"string value", R"("x")", std::nullopt},
        {"number value", "5", std::nullopt},
        {"null value", "null", std::nullopt},
        {"invalid utf-8 in string", "{\"clientPath\": \"\xFF\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_config_json(c.text);
        if (c.expected) {
            ASSERT_TRUE(read.has_value()) << c.name;
            EXPECT_EQ(*read, *c.expected) << c.name;
        } else {
            EXPECT_FALSE(read.has_value()) << c.name;
        }
    }
}

// The whole text is compared, so any change to indentation, key order or spacing fails here.
TEST(ConfigFile, DefaultRecordIsTwelveExactLines) { EXPECT_EQ(config_file_text(Config{}), DEFAULT_FILE); }

TEST(ConfigFile, TextsAreEscapedAndReadBackUnchanged) {
    Config c;
    c.clientPath = "C:\\Games\\\"SWG\"";
    c.savedUsername = std::string("a\b\f\n\r\t\x01\x1f\x7f") + "\xC3\xA9";
    // The slash is written as it stands, with no escape.
    c.manifestVersion = "v/1";
    const std::string text = config_file_text(c);
    EXPECT_NE(text.find(R"("clientPath": "C:\\Games\\\"SWG\"",)"), std::string::npos) << text;
    EXPECT_NE(text.find("\"savedUsername\": \"a\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\",\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"manifestVersion\": \"v/1\"\n}"), std::string::npos) << text;
    // Reading the written text back must give the same record, so writer and reader agree on every
    // escape.
    auto back = read_config_json(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
}

TEST(LoadConfig, AnyBadFileGivesDefaultsAndStaysUntouched) {
    // Each text is one the reader refuses: empty, a float fps, NUL padding, a byte-order mark, a
    // cut UTF-8 sequence, or a duplicated key. Loading answers defaults and leaves the file's
    // bytes as they were.
    const std::string bad_files[] = {"",
                                     "{\"fps\": 60.0}",
                                     std::string("{\"fps\": 90}\0\0\0", 14),
                                     "\xEF\xBB\xBF{}",
                                     "{\"clientPath\": \"\xC3\"}",
                                     "{\"fps\": 1, \"fps\": 2}"};
    for (const auto& bytes : bad_files) {
        TestApp t;
        write_file(t.config_file(), bytes);
        EXPECT_EQ(load_config(t.handle()), Config{}) << bytes;
        // get_config answers from the same load, so it shows the default fps of 60.
        EXPECT_EQ(get_config(t.handle())["fps"], 60) << bytes;
        EXPECT_EQ(read_file(t.config_file()), bytes);
    }
}

TEST(LoadConfig, FolderInPlaceOfTheFileGivesDefaults) {
    TestApp t;
    // A folder where the file belongs is treated as no usable file, and loading gives defaults.
    std::filesystem::create_directories(t.config_file());
    EXPECT_EQ(load_config(t.handle()), Config{});
}

TEST(GetConfig, MissingFileAnswersDefaultsWithSortedKeysAndCreatesNothing) {
    TestApp t;
    // Keys come back sorted by name, unlike the file's field order. A read writes nothing, not
    // even the data folder.
    const Json answer = get_config(t.handle());
    EXPECT_EQ(answer.dump(),
              R"({"cameraZoom":64,"clientExeName":"","clientPath":"","fps":60,"hasInstalled":false,)"
              R"("manifestVersion":null,"multiInstance":false,"ramMb":2048,"saveUsername":false,"savedUsername":""})");
    EXPECT_FALSE(std::filesystem::exists(t.data_dir()));
}

TEST(SaveConfig, RefusesValuesThatAreNotRecords) {
    TestApp t;
    write_file(t.config_file(), "{\"fps\": 5}");
    // Each value is refused as a record: not an object or array, a negative or fractional fps, or
    // an array of eleven. A refused save answers false and leaves the existing file byte for byte.
    for (const Json& cfg : {Json(5), Json("x"), Json(true), Json(nullptr), Json{{"fps", -1}}, Json{{"fps", 1.5}},
                            Json::array({"", "", 1, 1, 1, false, false, false, "", nullptr, 0})}) {
        EXPECT_EQ(save_config(t.handle(), cfg), Json(false)) << cfg.dump();
        EXPECT_EQ(read_file(t.config_file()), "{\"fps\": 5}");
    }
}

TEST(SaveConfig, ReplacesTheWholeRecord) {
    TestApp t;
    Config stored;
    stored.clientPath = "/old";
    stored.manifestVersion = "3";
    ASSERT_TRUE(save_config_file(t.handle(), stored));

    // Unknown keys are dropped and missing ones take defaults, so the file equals the text of a
    // default record with fps 90. The earlier clientPath and manifestVersion are not merged in.
    EXPECT_EQ(save_config(t.handle(), Json{{"fps", 90}, {"other", "kept out"}}), Json(true));
    EXPECT_EQ(read_file(t.config_file()), config_file_text(with_fps(90)));

    EXPECT_EQ(save_config(t.handle(), Json::object()), Json(true));
    EXPECT_EQ(read_file(t.config_file()), DEFAULT_FILE);

    // A two-value array fills clientPath, then clientExeName, and leaves the rest at defaults.
    EXPECT_EQ(save_config(t.handle(), Json::array({"C:\\a\\b", "SWGEmu.exe"})), Json(true));
    EXPECT_EQ(load_config(t.handle()).clientPath, "C:\\a\\b");
    EXPECT_NE(read_file(t.config_file()).find(R"("C:\\a\\b")"), std::string::npos);
}

TEST(SaveConfig, AnswersFalseWhenTheFileCannotBeWritten) {
    TestApp t;
    // A folder with an entry in it sits where the file belongs, so the write fails and the folder
    // survives.
    std::filesystem::create_directories(t.config_file() / "inside");
    EXPECT_EQ(save_config(t.handle(), Json::object()), Json(false));
    EXPECT_TRUE(std::filesystem::is_directory(t.config_file() / "inside"));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.data_dir()), {}), 1);

    TestApp no_home;
    // With no application data folder, saving answers false and loading still gives defaults.
    no_home.no_app_data_dir = true;
    EXPECT_EQ(save_config(no_home.handle(), Json::object()), Json(false));
    EXPECT_EQ(load_config(no_home.handle()), Config{});
}

// A write that fails says why, in the system's words, and leaves the file as it was.
TEST(SaveConfigFile, AFailedWriteGivesItsReason) {
    struct Case {
        const char* name;
        std::function<void(TestApp&)> block;
        std::string reason;
    };
    // save_config_file and update_config must report the same reason. Afterwards the settings
    // still load as defaults.
    const Case cases[] = {
        {"folder in the file's place", [](TestApp& t) { std::filesystem::create_directories(t.config_file()); },
         "Is a directory (os error 21)"},
        {"no application data folder", [](TestApp& t) { t.no_app_data_dir = true; },
         "Application data folder not found."},
    };
    for (const auto& c : cases) {
        TestApp t;
        c.block(t);
        auto saved = save_config_file(t.handle(), with_fps(90));
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error(), c.reason) << c.name;
        auto updated = update_config(t.handle(), [](Config& config) { config.fps = 90; });
        ASSERT_FALSE(updated) << c.name;
        EXPECT_EQ(updated.error(), c.reason) << c.name;
        EXPECT_EQ(load_config(t.handle()), Config{}) << c.name;
    }
}

// A settings file that is, or whose links end at, a pipe, socket, device or
// folder is refused as the reader refuses it: the page hears of a failed
// write, the node stays that node and nothing is left beside it.
TEST(SaveConfig, AnswersFalseAndLeavesANodeInTheFilesPlaceItselfOrAtTheEndOfLinks) {
    // Each kind of special node is tried in the file's place and again at the end of a two-link
    // chain from another folder, so the refusal must follow links to their end.
    for (const test::NodeCase& node : test::NODE_CASES) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(node.name) + (linked ? " at the end of two links" : " itself"));
            TestApp t;
            test::TempDir elsewhere;
            const fs::path at = linked ? elsewhere / "settings.json" : t.config_file();
            test::make_node(node.kind, at);
            std::filesystem::create_directories(t.data_dir());
            if (linked) test::link_chain(t.config_file(), at);
            // The node's identity and both folder listings are taken before the save. Comparing
            // them afterwards shows the node was not replaced and no temporary was left in either
            // folder.
            const test::NodeIdentity before = test::identity_of(at);
            const auto data = test::names_in(t.data_dir()), beside = test::names_in(elsewhere.path());

            EXPECT_EQ(save_config(t.handle(), Json{{"fps", 90}}), Json(false));
            auto updated = update_config(t.handle(), [](Config& config) { config.fps = 90; });
            ASSERT_FALSE(updated);
            EXPECT_EQ(updated.error(), node.write_error);
            EXPECT_EQ(test::identity_of(at), before);
            EXPECT_EQ(test::names_in(t.data_dir()), data);
            EXPECT_EQ(test::names_in(elsewhere.path()), beside);
            EXPECT_EQ(load_config(t.handle()), Config{});
        }
    }
}

TEST(AppDataPath, JoinsTheNameToTheApplicationDataFolder) {
    TestApp t;
    EXPECT_EQ(app_data_path(t.handle(), "presets"), t.data_dir() / "presets");
    EXPECT_EQ(config_path(t.handle()), t.config_file());
    TestApp no_home;
    no_home.no_app_data_dir = true;
    EXPECT_EQ(app_data_path(no_home.handle(), "presets"), std::nullopt);
    EXPECT_EQ(config_path(no_home.handle()), std::nullopt);
    // A default AppHandle also has no application data folder.
    AppHandle unset;
    EXPECT_EQ(app_data_path(unset, "presets"), std::nullopt);
}

TEST(SaveConfig, RemovesStaleTemporariesAndKeepsAnotherLaunchersLiveOne) {
    TestApp t;
    std::filesystem::create_directories(t.data_dir());
    // These are two temporary names of the settings file. The second is held by a lock, as another
    // launcher's live writer would hold it.
    const fs::path stale = platform::temp_path_for(t.config_file(), 0);
    const fs::path live = platform::temp_path_for(t.config_file(), 1);
    write_file(stale, "");
    write_file(live, "{\"fps\": 1");
    test::HeldLock held(live);
    // The second round shows a save still works with the live temporary in place. After each round
    // the folder holds exactly the settings file and that temporary.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(save_config_file(t.handle(), with_fps(90)));
        EXPECT_EQ(load_config(t.handle()), with_fps(90));
        EXPECT_FALSE(std::filesystem::exists(stale));
        EXPECT_EQ(read_file(live), "{\"fps\": 1");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t.data_dir()), {}), 2);
    }
}

// Two threads each make 200 changes through update_config while a third loads the record in a
// loop.
TEST(UpdateConfig, ConcurrentWritersLoseNothingAndReadersNeverSeeAPartialFile) {
    TestApp t;
    ASSERT_TRUE(save_config_file(t.handle(), with_fps(0)));
    const AppHandle app = t.handle();
    constexpr int rounds = 200;
    std::atomic<bool> saw_default{false};
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing)
            if (load_config(app).fps == 60) saw_default = true;  // a torn read falls back to 60
    });
    std::vector<std::thread> writers;
    writers.reserve(2);
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i)
                EXPECT_TRUE(update_config(app, [](Config& c) { c.fps += c.fps == 59 ? 2 : 1; }));
        });
    for (auto& w : writers) w.join();
    writing = false;
    reader.join();
    EXPECT_EQ(load_config(app).fps, 2 * rounds + 1);
    EXPECT_FALSE(saw_default);
}

}  // namespace
}  // namespace halvorn

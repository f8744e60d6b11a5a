/*
 * Tests the dispatcher built from the recording bodies' command list, a starter that holds each
 * task until the test runs it, and the app's cancel flag. The fixture wraps each call in an
 * Invocation whose replies land in a ReplyBox. Because held tasks run only at `run_all`, a test
 * can look between dispatch and run: whether a reply came at once, how many tasks were queued, and
 * what `running().follow()` reports. The tests cover argument decoding and rejection texts, exact
 * name matching, answer encoding, cancel_operation, the single end of a long operation, joined
 * duplicate requests, what a freshly loaded page is given and how much of it is kept, and the
 * checks `Dispatcher::create` makes on the command list.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "recording_bodies.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {
namespace {

class DispatcherTest : public ::testing::Test {
protected:
    // A constructor cannot use ASSERT_*, so a failed create throws instead, and the test stops
    // before it can dispatch anything.
    DispatcherTest() {
        auto made = Dispatcher::create(recording.commands(), tasks.starter(), app.cancel);
        if (!made) throw std::runtime_error(made.error());
        // The optional stays empty unless create succeeded, and the tests reach the dispatcher
        // through its arrow.
        dispatcher.emplace(std::move(*made));
    }

    // Dispatches one invocation; its replies land in `box`.
    bool dispatch(const std::string& command, Payload args, ReplyBox& box) {
        // Each call makes a new shared AppHandle. The join test below treats two such handles from
        // the same app as two windows, so two calls through this helper never join each other.
        Invocation invocation{command, std::move(args), box.channel(command),
                              std::make_shared<const AppHandle>(app.handle())};
        // False means the name matched no command. The invocation is then handed back unanswered.
        return dispatcher->dispatch_command(invocation);
    }

    // Dispatches, runs any task it started, and gives the one reply.
    Reply settle(const std::string& command, Payload args) {
        ReplyBox box;
        EXPECT_TRUE(dispatch(command, std::move(args), box)) << command;
        // Runs any task the dispatch queued, so a long operation's reply or rejection comes in
        // before the count is checked.
        tasks.run_all();
        EXPECT_EQ(box.replies->size(), 1u) << command;
        // With no reply, a rejected placeholder is returned instead of reading front() of an empty
        // vector, so the failing checks print a readable value.
        return box.replies->empty() ? Reply{false, "<no reply>"} : box.replies->front();
    }

    // A rejection arrives as a JSON string, so the expected text is dumped the same way, with
    // quotes added and escapes applied.
    static std::string rejection(const std::string& text) { return Json(text).dump(); }

    TestApp app;
    RecordingBodies recording;
    // Holds every job the dispatcher starts until `run_all`; `size()` counts the jobs still
    // waiting.
    HeldTasks tasks;
    std::optional<Dispatcher> dispatcher;
};

// The page protocol, written out independently of the table it checks: every
// command's first argument key (or none) and whether it runs as a task.
struct ExpectedRow {
    std::string name;
    std::string first_key;
    // True: dispatch only queues a task, and no reply comes until that task runs.
    bool task;
};
// Twenty-six rows. The first nineteen are answered during dispatch and the last seven, the checks
// and long operations, run as tasks.
const std::vector<ExpectedRow> PROTOCOL = {
    {"get_config", "", false},
    {"save_config", "cfg", false},
    {"is_client_ready", "", false},
    {"launch_game", "", false},
    {"launch_setup", "", false},
    {"open_client_folder", "", false},
    {"open_external", "url", false},
    {"select_install_source_directory", "", false},
    {"select_install_destination_directory", "", false},
    {"change_client_directory", "", false},
    {"select_move_directory", "", false},
    {"check_install_directories", "sourceDir", false},
    {"get_profiles_cmd", "", false},
    {"migrate_profile", "source", false},
    {"get_presets", "", false},
    {"save_preset", "name", false},
    {"load_preset", "name", false},
    {"delete_preset", "name", false},
    {"cancel_operation", "", false},
    {"check_for_updates", "", true},
    {"check_launcher_update", "", true},
    {"get_server_status", "", true},
    {"start_full_scan", "", true},
    {"start_repair", "filesToRepair", true},
    {"start_move_directory", "newDir", true},
    {"start_install_from_swg", "sourceDir", true},
};

TEST_F(DispatcherTest, SweepOfAllCommandsWithEmptyArgumentsAnswersOrRejectsNamingTheFirstKey) {
    // The launcher's list holds exactly these commands: one missing or one
    // too many changes the count, a misspelt one fails its dispatch below.
    ASSERT_EQ(PROTOCOL.size(), dispatcher->command_names().size());
    for (const auto& row : PROTOCOL) {
        SCOPED_TRACE(row.name);
        ReplyBox box;
        // An empty object gives every command its missing-key case. Commands with no arguments
        // still reach their body.
        ASSERT_TRUE(dispatch(row.name, Json::object(), box));
        // A task answers only once it has run, never inside dispatch_command.
        EXPECT_EQ(box.replies->empty(), row.task);
        // `run_all` below empties the held tasks on each pass, so this count covers only the
        // current row.
        EXPECT_EQ(tasks.size(), row.task ? 1u : 0u);
        tasks.run_all();
        ASSERT_EQ(box.replies->size(), 1u);
        const Reply& reply = box.replies->front();
        if (row.first_key.empty()) {
            EXPECT_TRUE(reply.resolved) << reply.json;
            // The dispatcher answers cancel_operation itself with null. Every recording body
            // answers `{"ran": name}`.
            const std::string expected = row.name == "cancel_operation" ? "null" : Json{{"ran", row.name}}.dump();
            EXPECT_EQ(reply.json, expected);
        } else {
            EXPECT_FALSE(reply.resolved);
            // For example, save_config gives "invalid args `cfg` for command `save_config`:
            // command save_config missing required key cfg".
            EXPECT_EQ(reply.json, rejection("invalid args `" + row.first_key + "` for command `" + row.name +
                                            "`: command " + row.name + " missing required key " + row.first_key));
        }
    }
    // Only the argument-free commands reached a body; cancel_operation has none.
    std::set<std::string> ran;
    // The calls hold one entry per body that ran, so a command whose decode failed leaves no entry
    // here.
    for (const auto& call : recording.calls()) ran.insert(call.command);
    for (const auto& row : PROTOCOL)
        EXPECT_EQ(ran.count(row.name), row.first_key.empty() && row.name != "cancel_operation" ? 1u : 0u) << row.name;
}

TEST_F(DispatcherTest, NamesMatchOnlyExactlyAndUnknownNamesAreLeftUnanswered) {
    // Case changes, edge spaces, a longer and a shorter name, the empty name, a trailing newline,
    // an embedded NUL, and a near match of get_profiles_cmd.
    const std::vector<std::string> names = {"Get_config",
                                            "GET_CONFIG",
                                            "get_config ",
                                            " get_config",
                                            "get_configs",
                                            "get_confi",
                                            "",
                                            "cancel_operation\n",
                                            std::string("save_preset\0x", 13),
                                            "event|listen",
                                            "get_profiles"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        ReplyBox box;
        Invocation invocation{name, Json::object(), box.channel(name), std::make_shared<const AppHandle>(app.handle())};
        EXPECT_FALSE(dispatcher->dispatch_command(invocation));
        // Handed back unanswered, for the shell to reject.
        EXPECT_FALSE(invocation.reply.settled());
        // The name is left byte for byte as it came, for the shell's own text.
        EXPECT_EQ(invocation.command, name);
    }
    EXPECT_TRUE(recording.calls().empty());
    // Even "cancel_operation\n" leaves the flag unset, so no near match reaches cancel.
    EXPECT_FALSE(app.cancel.load());
    EXPECT_EQ(tasks.size(), 0u);
    // The name goes in between "Command " and " not found" as it stands, so its trailing space
    // gives two spaces in a row.
    EXPECT_EQ(not_found_text("get_config "), "Command get_config  not found");
}

struct RejectCase {
    std::string command;
    // A Payload holds either JSON or raw bytes, and both kinds are rejected below.
    Payload args;
    std::string text;
};

TEST_F(DispatcherTest, RejectionTextsAndTheBodyNeverRuns) {
    // Keys are checked in the body's order, and the first bad one is named. A payload that is not
    // an object, such as an array or a string, counts as missing every key. Element types inside a
    // sequence are checked too.
    const std::vector<RejectCase> cases = {
        {"save_preset", Json{{"name", 5}},
         "invalid args `name` for command `save_preset`: invalid type: integer `5`, expected a string"},
        // The first key fails first, although the second is missing too.
        {"save_preset", Json{{"source", "a"}},
         "invalid args `name` for command `save_preset`: command save_preset missing required key name"},
        {"save_preset", Json{{"name", "p"}},
         "invalid args `source` for command `save_preset`: command save_preset missing required key source"},
        {"check_install_directories", Json{{"sourcedir", "/a"}, {"destDir", "/b"}},
         "invalid args `sourceDir` for command `check_install_directories`: command check_install_directories "
         "missing required key sourceDir"},
        {"check_install_directories", Json{{"sourceDir", "/a"}, {"destDir", nullptr}},
         "invalid args `destDir` for command `check_install_directories`: invalid type: null, expected a string"},
        {"open_external", Json::array({"https://x"}),
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {"open_external", Json("https://x"),
         "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {"delete_preset", Json{{"name", true}},
         "invalid args `name` for command `delete_preset`: invalid type: boolean `true`, expected a string"},
        {"delete_preset", Json{{"name", 1.5}},
         "invalid args `name` for command `delete_preset`: invalid type: floating point `1.5`, expected a string"},
        {"delete_preset", Json{{"name", Json::array()}},
         "invalid args `name` for command `delete_preset`: invalid type: sequence, expected a string"},
        {"delete_preset", Json{{"name", Json::object()}},
         "invalid args `name` for command `delete_preset`: invalid type: map, expected a string"},
        {"migrate_profile", RawBytes{1, 2, 3},
         "invalid args `source` for command `migrate_profile`: command migrate_profile expected a value for key "
         "source but the IPC call used a bytes payload"},
        {"start_repair", Json{{"filesToRepair", Json::array({"a.tre", 7})}},
         "invalid args `filesToRepair` for command `start_repair`: invalid type: integer `7`, expected a string"},
        {"start_repair", Json{{"filesToRepair", "a.tre"}},
         "invalid args `filesToRepair` for command `start_repair`: invalid type: string \"a.tre\", expected a "
         "sequence"},
        {"start_install_from_swg", Json{{"sourceDir", "/s"}},
         "invalid args `destDir` for command `start_install_from_swg`: command start_install_from_swg missing "
         "required key destDir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // `settle` also runs held tasks, so start_repair and start_install_from_swg are rejected
        // from inside their task.
        const Reply reply = settle(c.command, c.args);
        EXPECT_FALSE(reply.resolved);
        EXPECT_EQ(reply.json, rejection(c.text));
    }
    EXPECT_TRUE(recording.calls().empty());
    // A rejected long operation sends no progress event either.
    EXPECT_TRUE(app.events.events().empty());
}

TEST_F(DispatcherTest, DecodedValuesReachTheBodyInOrderAndExtraKeysAreIgnored) {
    struct Case {
        std::string command;
        // The arguments as sent. `decoded` below is the argument list the body receives, in the
        // body's declared order.
        Json args;
        Json decoded;
    };
    // migrate_profile keeps only source and target. check_install_directories decodes sourceDir
    // first, whatever the key order in the object. cfg takes any JSON value, null included. An
    // empty url is accepted. Commands with no arguments decode nothing, even from a non-object
    // payload.
    const std::vector<Case> cases = {
        {"migrate_profile",
         {{"source", "a/s"}, {"target", "b/s"}, {"migrateKeybinds", true}, {"migrateOptions", true}, {"app", 1}},
         {"a/s", "b/s"}},
        {"check_install_directories", {{"destDir", "/d"}, {"sourceDir", "/s"}}, {"/s", "/d"}},
        {"save_config", {{"cfg", nullptr}}, {nullptr}},
        {"save_config", {{"cfg", 5}}, {5}},
        {"save_config", {{"cfg", Json::array({1, "x"})}}, {Json::array({1, "x"})}},
        {"open_external", {{"url", ""}}, {""}},
        {"start_repair", {{"filesToRepair", Json::array()}}, {Json::array()}},
        {"start_repair", {{"filesToRepair", {"a", "b/c"}}}, Json::array({Json::array({"a", "b/c"})})},
        {"check_launcher_update", {{"anything", 1}}, Json::array()},
        {"get_server_status", Json("not an object"), Json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        const Reply reply = settle(c.command, c.args);
        EXPECT_TRUE(reply.resolved) << reply.json;
        // The calls build up over the cases, so the last one belongs to the case at hand.
        const auto calls = recording.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().command, c.command);
        EXPECT_EQ(calls.back().args, c.decoded);
    }
}

// Keys are ordered by byte value. "Zeta" comes first because 'Z' is 0x5A and 's' is 0x73, and
// "saveUsername" comes before "savedUsername" because 'U' is 0x55 and 'd' is 0x64.
TEST_F(DispatcherTest, AnswersAreByteSortedWithInvalidUtf8Replaced) {
    recording.overrides["get_config"] = [](const AppHandle&, const Arguments&) {
        Json config;
        // The lone 0xFF byte is not UTF-8 and comes back as U+FFFD, encoded EF BF BD.
        config["savedUsername"] = "ab\xff";
        config["saveUsername"] = true;
        config["Zeta"] = 1;
        return config;
    };
    recording.overrides["is_client_ready"] = [](const AppHandle&, const Arguments&) { return Json(false); };
    // A lead byte 0xC3 with nothing after it is replaced in the same way.
    recording.overrides["select_move_directory"] = [](const AppHandle&, const Arguments&) { return Json("/t/\xc3"); };
    EXPECT_EQ(settle("get_config", Json::object()).json,
              "{\"Zeta\":1,\"saveUsername\":true,\"savedUsername\":\"ab\xef\xbf\xbd\"}");
    EXPECT_EQ(settle("is_client_ready", Json::object()).json, "false");
    EXPECT_EQ(settle("select_move_directory", Json::object()).json, "\"/t/\xef\xbf\xbd\"");
}

TEST_F(DispatcherTest, CancelOperationSetsTheFlagAtOnceWhateverItIsSent) {
    // An empty object, null, raw bytes and an unrelated object: none of them is decoded, so none
    // can be rejected.
    for (const Payload& args :
         {Payload{Json::object()}, Payload{Json(nullptr)}, Payload{RawBytes{9}}, Payload{Json{{"x", 1}}}}) {
        // Clearing the flag on each pass makes every pass prove on its own that the dispatch set
        // it.
        app.cancel = false;
        ReplyBox box;
        ASSERT_TRUE(dispatch("cancel_operation", args, box));
        // The reply is already there with no `run_all`, so cancel never waits behind a task.
        ASSERT_EQ(box.replies->size(), 1u);
        EXPECT_EQ(box.replies->front().json, "null");
        EXPECT_TRUE(app.cancel.load());
    }
    EXPECT_EQ(tasks.size(), 0u);
}

TEST_F(DispatcherTest, TaskDecodesOnlyWhenItRunsSoABadArgumentRejectsLater) {
    ReplyBox box;
    // The element 1 is no string, but dispatch still accepts the command and only queues the task.
    ASSERT_TRUE(dispatch("start_repair", Json{{"filesToRepair", Json::array({1})}}, box));
    EXPECT_TRUE(box.replies->empty());
    ASSERT_EQ(tasks.size(), 1u);
    tasks.run_all();
    ASSERT_EQ(box.replies->size(), 1u);
    EXPECT_FALSE(box.replies->front().resolved);
    EXPECT_TRUE(recording.calls().empty());
    // The refused run sends no repair-progress event, matching the "arguments refused" case
    // further down.
    EXPECT_TRUE(app.events.payloads("repair-progress").empty());
}

TEST_F(DispatcherTest, ABodyThatThrowsStillSettlesItsInvocation) {
    auto thrower = [](const AppHandle&, const Arguments&) -> Json { throw std::runtime_error("disk on fire"); };
    recording.overrides["get_presets"] = thrower;
    recording.overrides["check_for_updates"] = thrower;
    // One command answered during dispatch and one run as a task. Both turn the exception into the
    // same "command X failed: what" rejection.
    for (const std::string command : {"get_presets", "check_for_updates"}) {
        const Reply reply = settle(command, Json::object());
        EXPECT_FALSE(reply.resolved);
        EXPECT_EQ(reply.json, rejection("command " + command + " failed: disk on fire"));
    }
}

TEST_F(DispatcherTest, ALongOperationWithoutItsFinalPayloadGetsOneBeforeItsAnswer) {
    struct Case {
        std::string command;
        Json args;
        std::string event;
        std::function<Json(const AppHandle&, const Arguments&)> body;
        std::string error;  // empty: the body's own final payload stands
    };
    // Builds a body that sends one progress payload, then its own final payload if `final_too`,
    // then throws if `then_throw`.
    auto emits = [](const std::string& event, bool final_too, bool then_throw) {
        return [=](const AppHandle& app, const Arguments&) -> Json {
            (void)app.emit(event, {{"done", false}, {"current", 1}});
            if (final_too) (void)app.emit(event, {{"done", true}, {"current", 1}});
            if (then_throw) throw std::runtime_error("lost the disk");
            return nullptr;
        };
    };
    const std::vector<Case> cases = {
        {"start_full_scan", Json::object(), "scan-progress", emits("scan-progress", false, true),
         "The operation failed: lost the disk"},
        {"start_repair",
         {{"filesToRepair", Json::array()}},
         "repair-progress",
         emits("repair-progress", false, false),
         "The operation ended without reporting its result."},
        {"start_move_directory", {{"newDir", "/n"}}, "move-progress", emits("move-progress", true, true), ""},
        {"start_install_from_swg",
         {{"sourceDir", "/s"}, {"destDir", "/d"}},
         "install-progress",
         emits("install-progress", true, false),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A new TestApp for each case keeps one case's events out of the next case's list.
        TestApp fresh;
        recording.overrides[c.command] = c.body;
        ReplyBox box;
        Invocation invocation{c.command, c.args, box.channel(c.command),
                              std::make_shared<const AppHandle>(fresh.handle())};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
        tasks.run_all();
        ASSERT_EQ(box.replies->size(), 1u);
        // Even when the body threw, the reply is a resolved null. The failure travels in the final
        // event payload, not in a rejection.
        EXPECT_EQ(box.replies->front().json, "null");
        const auto payloads = fresh.events.payloads(c.event);
        ASSERT_EQ(payloads.size(), 2u);
        EXPECT_EQ(payloads.back()["done"], true);
        if (c.error.empty()) {
            EXPECT_FALSE(payloads.back().contains("error"));
        } else {
            EXPECT_EQ(payloads.back()["error"], c.error);
            EXPECT_EQ(payloads.back()["current"], 0);
            EXPECT_EQ(payloads.back()["total"], 0);
            EXPECT_EQ(payloads.back()["file"], "");
        }
    }
}

// A run has one state: its first end stands, whichever way it comes, and
// nothing on its event goes out after it; the stand-in end is sent once, by
// the task, only for a run that ended without its own.
TEST_F(DispatcherTest, ALongOperationEndsOnceAndASecondEndIsRefused) {
    const Json progress{{"current", 0}, {"done", false}, {"total", 1}};
    const Json own_end{{"current", 1}, {"done", true}, {"total", 1}};
    auto stand_in = [](const std::string& error) {
        return Json{{"current", 0}, {"done", true}, {"error", error}, {"file", ""}, {"total", 0}};
    };
    struct Case {
        const char* name;
        Json args;
        std::function<Json(const AppHandle&, std::vector<bool>& accepted)> body;
        // Compared exactly with what the app's event sink recorded, in order.
        std::vector<Json> sent;      // what reached the invocation's sink
        std::vector<bool> accepted;  // what the body's emits answered, in order
        bool answered = true;        // null; false: rejected
    };
    const std::vector<Case> cases = {
        {"its own end, then a second and a progress payload",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& app, std::vector<bool>& accepted) -> Json {
             // The third and fourth payloads come after own_end, so emit refuses both and they
             // never reach the sink.
             for (const Json& payload : {progress, own_end, Json{{"done", true}, {"error", "late"}}, progress})
                 accepted.push_back(app.emit("repair-progress", payload).has_value());
             return nullptr;
         },
         {progress, own_end},
         {true, true, false, false}},
        {"no end",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& app, std::vector<bool>& accepted) -> Json {
             accepted.push_back(app.emit("repair-progress", progress).has_value());
             return nullptr;
         },
         {progress, stand_in("The operation ended without reporting its result.")},
         {true}},
        {"thrown after its end",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& app, std::vector<bool>& accepted) -> Json {
             accepted.push_back(app.emit("repair-progress", own_end).has_value());
             throw std::runtime_error("lost the disk");
         },
         {own_end},
         {true}},
        {"thrown before its end",
         {{"filesToRepair", Json::array()}},
         [&](const AppHandle& app, std::vector<bool>& accepted) -> Json {
             accepted.push_back(app.emit("repair-progress", progress).has_value());
             throw std::runtime_error("lost the disk");
         },
         {progress, stand_in("The operation failed: lost the disk")},
         {true}},
        // The page that asked is told by the rejection; no event goes out.
        {"arguments refused", {{"filesToRepair", 5}}, nullptr, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp fresh;
        std::vector<bool> accepted;
        if (c.body)
            recording.overrides["start_repair"] = [&](const AppHandle& handle, const Arguments&) {
                return c.body(handle, accepted);
            };
        ReplyBox box;
        Invocation invocation{"start_repair", c.args, box.channel("start_repair"),
                              std::make_shared<const AppHandle>(fresh.handle())};
        ASSERT_TRUE(dispatcher->dispatch_command(invocation));
        // The task runs within this pass, while `c` and `accepted`, which the override reads by
        // reference, still exist.
        tasks.run_all();
        EXPECT_EQ(fresh.events.payloads("repair-progress"), c.sent);
        EXPECT_EQ(accepted, c.accepted);
        ASSERT_EQ(box.replies->size(), 1u);
        EXPECT_EQ(box.replies->front().resolved, c.answered);
        if (c.answered) {
            EXPECT_EQ(box.replies->front().json, "null");
        }
        // Ended: nothing is left for a page loaded afresh to follow.
        EXPECT_EQ(dispatcher->running().follow(), Json::array());
    }
}

TEST_F(DispatcherTest, ATaskDroppedBeforeItRanEndsItsOperationOnce) {
    std::vector<Job> dropped;
    // This starter keeps each job without running it, so the test controls when a job is destroyed
    // unrun.
    auto made = Dispatcher::create(
        recording.commands(), [&](Job job, JobKind) { dropped.push_back(std::move(job)); }, app.cancel);
    ASSERT_TRUE(made) << made.error();
    ReplyBox box;
    Invocation invocation{"start_full_scan", Json::object(), box.channel("start_full_scan"),
                          std::make_shared<const AppHandle>(app.handle())};
    ASSERT_TRUE(made->dispatch_command(invocation));
    // A queued scan already counts as running for a page that follows.
    ASSERT_EQ(made->running().follow().size(), 1u) << "a queued task is not followed by a new page";
    // With a listener in place, the end sent when the job is dropped goes straight out instead of
    // being held.
    made->running().follower_listens("scan-progress");
    dropped.clear();
    EXPECT_EQ(app.events.payloads("scan-progress"),
              (std::vector<Json>{{{"current", 0},
                                  {"done", true},
                                  {"error", "The operation ended without reporting its result."},
                                  {"file", ""},
                                  {"flaggedCount", 0},
                                  {"total", 0}}}));
    // The body never ran, yet the run still got its one end.
    EXPECT_TRUE(recording.calls().empty());
    EXPECT_EQ(made->running().follow(), Json::array());
}

// A request invoked while the same one from the same window waits or runs
// joins it: no task of its own, the same answer (a rejection too, and the one
// of a task dropped unstarted). Another window's, another request, or one
// made after the answer runs on its own.
TEST_F(DispatcherTest, ARequestInvokedWhileTheSameOneWaitsOrRunsJoinsItsAnswer) {
    // Two handles made from the same app: the dispatcher tells the windows apart by handle, not by
    // app.
    const auto window = std::make_shared<const AppHandle>(app.handle());
    const auto other_window = std::make_shared<const AppHandle>(app.handle());
    const auto invoke = [&](const std::string& command, const std::shared_ptr<const AppHandle>& handle) {
        ReplyBox box;
        Invocation invocation{command, Json::object(), box.channel(command), handle};
        EXPECT_TRUE(dispatcher->dispatch_command(invocation));
        return box;
    };
    const auto expect_each = [](const std::vector<ReplyBox>& boxes, const Reply& expected) {
        for (const ReplyBox& box : boxes) {
            ASSERT_EQ(box.replies->size(), 1u);
            EXPECT_EQ(box.replies->front().resolved, expected.resolved);
            EXPECT_EQ(box.replies->front().json, expected.json);
        }
    };
    // Three invocations from one window share one task. The other window and the other command
    // each add a task, three in all.
    const std::vector<ReplyBox> joined = {invoke("get_server_status", window), invoke("get_server_status", window),
                                          invoke("get_server_status", window)};
    const ReplyBox other = invoke("get_server_status", other_window);
    const ReplyBox check = invoke("check_for_updates", window);
    EXPECT_EQ(tasks.size(), 3u);
    tasks.run_all();
    expect_each(joined, {true, R"({"ran":"get_server_status"})"});
    expect_each({other}, {true, R"({"ran":"get_server_status"})"});
    expect_each({check}, {true, R"({"ran":"check_for_updates"})"});
    // Three body calls in all: the joined invocations did not run the body again.
    EXPECT_EQ(recording.calls().size(), 3u);

    recording.overrides["get_server_status"] = [](const AppHandle&, const Arguments&) -> Json {
        throw std::runtime_error("no network");
    };
    // The earlier answer is already in, so these two start a new task and share it, and with it
    // the rejection.
    const std::vector<ReplyBox> failed = {invoke("get_server_status", window), invoke("get_server_status", window)};
    EXPECT_EQ(tasks.size(), 1u) << "an invocation after the answer joined the one before";
    tasks.run_all();
    expect_each(failed, {false, rejection("command get_server_status failed: no network")});

    std::vector<Job> dropped;
    auto held = Dispatcher::create(
        recording.commands(), [&](Job job, JobKind) { dropped.push_back(std::move(job)); }, app.cancel);
    ASSERT_TRUE(held) << held.error();
    std::vector<ReplyBox> unstarted(2);
    for (ReplyBox& box : unstarted) {
        Invocation invocation{"get_server_status", Json::object(), box.channel("get_server_status"), window};
        ASSERT_TRUE(held->dispatch_command(invocation));
    }
    // Two invocations, one queued job. Clearing the list destroys that job unrun, and both
    // invocations get the same rejection.
    EXPECT_EQ(dropped.size(), 1u);
    dropped.clear();
    expect_each(unstarted, {false, rejection("command get_server_status ended without an answer")});
}

// What a page loaded afresh follows: each operation still running (one
// whose task still waits for a worker too) with its latest payload, its
// failed items, and for the scan every flagged row so far as it was sent,
// never more than its `total`; what the operation says after that reaches
// the page once it listens.
TEST_F(DispatcherTest, APageLoadedAfreshGetsEveryFlaggedRowSoFarBoundedByTheScansTotal) {
    // Every row claims a total of 3, which caps how many flagged rows a follower is given.
    auto row = [](int current, bool flagged) {
        return Json{{"current", current},
                    {"done", false},
                    {"file", "f" + std::to_string(current)},
                    {"flagged", flagged},
                    {"issue", "File is missing"},
                    {"total", 3}};
    };
    // A payload with an error counts toward `failed` and is not kept as a flagged row, even with
    // flagged set.
    const Json failure{{"current", 3}, {"done", false}, {"error", "Unable to read file"}, {"flagged", true}};
    // Flagged rows 1, 3, 4 and 5 come in, but only three fit the total, so row 5 appears only as
    // the latest payload.
    const std::vector<Json> before = {row(1, true), row(2, false), failure, row(3, true), row(4, true), row(5, true)};
    const Json after_follow = row(6, true);
    const Json end{{"current", 3}, {"done", true}, {"flaggedCount", 5}, {"total", 3}};
    Json followed;
    recording.overrides["start_full_scan"] = [&](const AppHandle& handle, const Arguments&) -> Json {
        for (const Json& payload : before) (void)handle.emit("scan-progress", payload);
        (void)handle.emit("install-progress", row(9, true));  // not this operation's event
        // Taken inside the body while the repair is still queued, so the repair shows a null
        // payload and nothing failed or flagged.
        followed = dispatcher->running().follow();
        (void)handle.emit("scan-progress", after_follow);
        (void)handle.emit("scan-progress", end);
        return nullptr;
    };
    ReplyBox scan, repair;
    ASSERT_TRUE(dispatch("start_full_scan", Json::object(), scan));
    ASSERT_TRUE(dispatch("start_repair", Json{{"filesToRepair", {"a.tre"}}}, repair));
    tasks.run_all();

    const Json want = Json::array({{{"command", "start_full_scan"},
                                    {"args", Json::object()},
                                    {"event", "scan-progress"},
                                    {"payload", row(5, true)},
                                    {"failed", 1},
                                    {"flagged", {row(1, true), row(3, true), row(4, true)}}},
                                   {{"command", "start_repair"},
                                    {"args", {{"filesToRepair", {"a.tre"}}}},
                                    {"event", "repair-progress"},
                                    {"payload", nullptr},
                                    {"failed", 0},
                                    {"flagged", Json::array()}}});
    EXPECT_EQ(followed, want);
    // The new page has not listened yet: the rest waits for it, then comes once.
    std::vector<Json> sent = app.events.payloads("scan-progress");
    // Only the payloads sent before the follow have gone out. Once a page has followed, later ones
    // are held until it listens.
    EXPECT_EQ(sent, before);
    dispatcher->running().follower_listens("scan-progress");
    // A second listen releases nothing again, so each held payload goes out once.
    dispatcher->running().follower_listens("scan-progress");
    sent.push_back(after_follow);
    sent.push_back(end);
    EXPECT_EQ(app.events.payloads("scan-progress"), sent);
    // The repair ran after the follow and ended with its stand-in end, which
    // waits for the page too.
    EXPECT_TRUE(app.events.payloads("repair-progress").empty());
    dispatcher->running().follower_listens("repair-progress");
    const auto repair_end = app.events.payloads("repair-progress");
    ASSERT_EQ(repair_end.size(), 1u);
    EXPECT_EQ(repair_end[0]["error"], "The operation ended without reporting its result.");
    EXPECT_EQ(dispatcher->running().follow(), Json::array());
}

// However much a scan flags, the rows kept for a page loaded afresh stay
// within their bytes, and what waits for that page to listen within its count.
// The figures are the launcher's own: 32 MiB of rows, 4,096 payloads whole.
TEST_F(DispatcherTest, WhatARunKeepsForAPageLoadedAfreshIsBoundedInMemory) {
    constexpr std::size_t kept_rows_bytes = std::size_t{32} * 1024 * 1024;
    constexpr std::size_t held_whole = 4096;
    // Each big row is 4,194,304 bytes, an eighth of the 33,554,432-byte bound.
    constexpr std::size_t row_bytes = kept_rows_bytes / 8;
    auto row_of = [](int current, std::size_t file_length) {
        return Json{{"current", current},
                    {"done", false},
                    {"file", std::string(file_length, 'b')},
                    {"flagged", true},
                    {"total", 1000}};
    };
    // Rows of exactly an eighth of the bound each: eight fill it to the byte,
    // and a ninth, however small, is one byte too many.
    const std::size_t row_frame = row_of(1, 0).dump().size();
    auto big_row = [&](int current) { return row_of(current, row_bytes - row_frame); };
    ASSERT_EQ(big_row(8).dump().size(), row_bytes);
    // 4,146 plain payloads, 50 more than are held whole.
    const int plain = static_cast<int>(held_whole) + 50;
    Json followed;
    recording.overrides["start_full_scan"] = [&](const AppHandle& handle, const Arguments&) -> Json {
        for (int i = 1; i <= 8; ++i) (void)handle.emit("scan-progress", big_row(i));
        (void)handle.emit("scan-progress", row_of(9, 0));
        (void)handle.emit("scan-progress", big_row(10));
        followed = dispatcher->running().follow();
        // Sent after the follow, so every one of these is held until the page listens.
        for (int i = 1; i <= plain; ++i) (void)handle.emit("scan-progress", {{"current", i}, {"done", false}});
        (void)handle.emit("scan-progress", big_row(0));
        (void)handle.emit("scan-progress", {{"current", 0}, {"done", false}});
        return nullptr;
    };
    ReplyBox box;
    ASSERT_TRUE(dispatch("start_full_scan", Json::object(), box));
    tasks.run_all();
    ASSERT_EQ(followed.size(), 1u);
    const Json& flagged = followed[0]["flagged"];
    ASSERT_EQ(flagged.size(), 8u);
    for (std::size_t i = 0; i < flagged.size(); ++i) EXPECT_EQ(flagged[i]["current"], i + 1);

    // The ten rows sent before the follow went out at once, so only what comes after them was
    // held.
    const std::size_t sent_before = app.events.payloads("scan-progress").size();
    dispatcher->running().follower_listens("scan-progress");
    const std::vector<Json> all = app.events.payloads("scan-progress");
    const std::vector<Json> released(all.begin() + static_cast<std::ptrdiff_t>(sent_before), all.end());
    // The first plain payloads whole; past the count each plain one takes the
    // last one's place, and the flagged row, the stand-in end and the latest
    // progress keep theirs.
    ASSERT_EQ(released.size(), held_whole + 3);
    for (std::size_t i = 0; i + 1 < held_whole; ++i) EXPECT_EQ(released[i]["current"], i + 1);
    // Plain payloads 1 to 4,095 are kept whole. Each later one overwrites the last slot, which
    // ends up holding number 4,146.
    EXPECT_EQ(released[held_whole - 1]["current"], plain);
    EXPECT_EQ(released[held_whole]["flagged"], true);
    EXPECT_EQ(released[held_whole + 1]["current"], 0);
    EXPECT_EQ(released[held_whole + 2]["done"], true);
}

TEST(DispatcherCreate, EveryCommandNeedsExactlyOneBody) {
    RecordingBodies recording;
    HeldTasks tasks;
    std::atomic<bool> cancel{false};
    auto complete = recording.commands();
    // The recording bodies' full list passes every check.
    ASSERT_TRUE(Dispatcher::create(complete, tasks.starter(), cancel));

    auto missing = complete;
    // Entry 3 of the list is launch_game, the command the error names.
    missing[3].body = nullptr;
    EXPECT_EQ(Dispatcher::create(missing, tasks.starter(), cancel).error(), "command launch_game has no body");

    // A long operation's task needs its end for a body that ended without one.
    auto endless = complete;
    for (Command& command : endless)
        if (command.name == "start_repair") command.stand_in_end = nullptr;
    EXPECT_EQ(Dispatcher::create(endless, tasks.starter(), cancel).error(), "command start_repair has no stand-in end");

    auto doubled = complete;
    // The first entry, get_config, appears twice.
    doubled.push_back(complete.front());
    EXPECT_EQ(Dispatcher::create(doubled, tasks.starter(), cancel).error(), "command get_config has two bodies");

    // The dispatcher answers cancel_operation itself; no body may take it.
    auto extra = complete;
    extra.push_back(complete.front());
    // A body under the name the dispatcher keeps for itself is refused, although the list is
    // otherwise complete.
    extra.back().name = "cancel_operation";
    EXPECT_EQ(Dispatcher::create(extra, tasks.starter(), cancel).error(), "no command cancel_operation takes a body");
}

}  // namespace
}  // namespace halvorn::test

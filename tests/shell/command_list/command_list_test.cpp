/*
 * Checks that the launcher's command table, run through a Dispatcher over a TestApp, routes each
 * argument to its parameter, reaches the picker, ends long operations with exactly the expected
 * progress payloads, and matches the names given to the page and the permissions the facility rows
 * need. The fixture builds one dispatcher from launcher_commands, and tests that swap command
 * bodies rebuild it with emplace before answering. Each call sends one Invocation, runs the held
 * tasks so queued work finishes, then expects exactly one reply. Long operations answer null and
 * report through progress events recorded on the app.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/command_list.hpp"
#include "context/permissions.hpp"
#include "patch/operation.hpp"
#include "recording_bodies.hpp"
#include "shell/bridge_facilities.hpp"
#include "support/patch_options.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {
namespace {

// The real bodies behind the table: each argument reaches the right parameter.
class CommandListTest : public ::testing::Test {
protected:
    CommandListTest() {
        // Creation returns an expected-like result, so a bad command table throws here with its
        // error text and fails the test before its body runs.
        auto made = Dispatcher::create(launcher_commands(options_for(app)), tasks.starter(), app.cancel);
        if (!made) throw std::runtime_error(made.error());
        dispatcher.emplace(std::move(*made));
    }

    // Dispatches, then drains the held tasks so bodies started through tasks.starter() have
    // replied before the box is read. An empty box gives an unresolved, empty Reply instead of
    // reading front() of an empty list.
    Reply settle(const std::string& command, Json args) {
        ReplyBox box;
        Invocation invocation{command, std::move(args), box.channel(command),
                              std::make_shared<const AppHandle>(app.handle())};
        EXPECT_TRUE(dispatcher->dispatch_command(invocation));
        tasks.run_all();
        EXPECT_EQ(box.replies->size(), 1u);
        return box.replies->empty() ? Reply{false, ""} : box.replies->front();
    }

    // A rejected reply fails the check and prints its json text. The resolved text is parsed so
    // tests compare JSON values rather than strings.
    Json answer(const std::string& command, Json args = Json::object()) {
        const Reply reply = settle(command, std::move(args));
        EXPECT_TRUE(reply.resolved) << reply.json;
        return Json::parse(reply.json);
    }

    TestApp app;
    TempDir folder;
    HeldTasks tasks;
    // Kept optional so the constructor can fill it only after creation succeeds and tests can
    // replace it with a dispatcher built from altered commands.
    std::optional<Dispatcher> dispatcher;
};

TEST_F(CommandListTest, ArgumentsReachTheirParametersInOrder) {
    const std::string real = folder.path().string();
    // The two directory checks put the missing path in opposite parameters, so swapped sourceDir
    // and destDir would give the other message.
    EXPECT_EQ(answer("check_install_directories", {{"sourceDir", "/no/such/src"}, {"destDir", real}}),
              (Json{{"ok", false}, {"error", "Source directory: \"/no/such/src\" is not valid."}}));
    EXPECT_EQ(answer("check_install_directories", {{"sourceDir", real}, {"destDir", "/no/such/a/b"}}),
              (Json{{"ok", false}, {"error", "Destination: \"/no/such/a/b\" is not valid."}}));
    EXPECT_EQ(answer("open_external", {{"url", "https://elsewhere.example/"}}),
              (Json{{"success", false}, {"error", "URL not allowed."}}));
    // The refused URL must not reach the app's opener.
    EXPECT_TRUE(app.opened.empty());
    EXPECT_EQ(answer("get_config")["fps"], 60);
    // A null cfg is refused with false. The following save of fps 30 then shows up in get_config,
    // proving cfg reaches the body.
    EXPECT_EQ(answer("save_config", {{"cfg", nullptr}}), false);
    EXPECT_EQ(answer("save_config", {{"cfg", {{"fps", 30}}}}), true);
    EXPECT_EQ(answer("get_config")["fps"], 30);
}

TEST_F(CommandListTest, PickerCommandsReachTheHandlesPicker) {
    // Picks are consumed in order: the first command gets the path, the second gets nullopt, which
    // answers JSON null.
    app.picks = {fs::path("/picked/one"), std::nullopt};
    EXPECT_EQ(answer("select_install_source_directory"), "/picked/one");
    EXPECT_EQ(answer("select_move_directory"), nullptr);
    EXPECT_EQ(app.pick_calls, 2);
}

TEST_F(CommandListTest, ALongOperationWithoutAClientFolderEndsWithItsFinalPayloadThenNull) {
    // With no client folder the repair still answers null and sends exactly one payload, its done
    // end carrying the error.
    EXPECT_EQ(answer("start_repair", {{"filesToRepair", {"a.tre"}}}), nullptr);
    const auto payloads = app.events.payloads("repair-progress");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["done"], true);
    EXPECT_EQ(payloads[0]["error"], "Client folder not set.");
}

// A body that threw ends with its operation's own stand-in: the scan's counts
// no flagged files, and nothing else names a file or a count.
TEST_F(CommandListTest, ALongOperationWhoseBodyThrowsEndsWithItsOperationsStandIn) {
    std::vector<Command> commands = launcher_commands(options_for(app));
    // Only commands with a nonempty event are long operations; each of their bodies is replaced
    // with one that throws.
    for (Command& command : commands)
        if (!command.event.empty())
            command.body = [](const AppHandle&, const Arguments&) -> Json { throw std::runtime_error("disk gone"); };
    auto made = Dispatcher::create(std::move(commands), tasks.starter(), app.cancel);
    ASSERT_TRUE(made) << made.error();
    dispatcher.emplace(std::move(*made));

    // The expected end: zero counts, empty file, done, and the thrown message after a fixed
    // prefix. The scan's end also carries flaggedCount 0.
    const Json thrown{
        {"current", 0}, {"done", true}, {"error", "The operation failed: disk gone"}, {"file", ""}, {"total", 0}};
    Json scan_thrown = thrown;
    scan_thrown["flaggedCount"] = 0;
    struct Case {
        std::string command;
        Json args;
        std::string event;
        Json end;
    };
    const Case cases[] = {
        {"start_full_scan", Json::object(), "scan-progress", scan_thrown},
        {"start_repair", {{"filesToRepair", Json::array()}}, "repair-progress", thrown},
        {"start_move_directory", {{"newDir", "/n"}}, "move-progress", thrown},
        {"start_install_from_swg", {{"sourceDir", "/s"}, {"destDir", "/d"}}, "install-progress", thrown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(answer(c.command, c.args), nullptr);
        // Payloads are read per event name, so each case sees only its own single end and none
        // from earlier cases.
        EXPECT_EQ(app.events.payloads(c.event), std::vector<Json>{c.end});
    }
}

// An operation's run that returns without its end sends nothing more of its
// own: its task sends the one stand-in end.
TEST_F(CommandListTest, ARunLeftWithoutItsEndGetsOneStandInEndFromItsTask) {
    const PatchOptions options = options_for(app);
    std::vector<Command> commands = launcher_commands(options);
    for (Command& command : commands)
        if (command.name == "start_full_scan")
            command.body = [options](const AppHandle& handle, const Arguments&) -> Json {
                Operation operation(handle, options, SCAN_OPERATION);
                operation.send(operation.payload(1, 2, "a.tre"));
                return nullptr;
            };
    auto made = Dispatcher::create(std::move(commands), tasks.starter(), app.cancel);
    ASSERT_TRUE(made) << made.error();
    dispatcher.emplace(std::move(*made));
    EXPECT_EQ(answer("start_full_scan"), nullptr);
    EXPECT_EQ(app.events.payloads("scan-progress"),
              (std::vector<Json>{{{"current", 1}, {"done", false}, {"file", "a.tre"}, {"total", 2}},
                                 {{"current", 0},
                                  {"done", true},
                                  {"error", "The operation ended without reporting its result."},
                                  {"file", ""},
                                  {"flaggedCount", 0},
                                  {"total", 0}}}));
}

// The page refuses every name its shell interface was not given, so the names
// must be exactly what the dispatcher answers and the events the operations send.
TEST_F(CommandListTest, ThePageIsGivenEveryCommandTheDispatcherAnswersAndTheFourProgressEvents) {
    const Json names = Json::parse(page_names());
    std::vector<std::string> answered;
    // The names must match the dispatcher's command_names in the same order, not just as a set.
    for (auto name : dispatcher->command_names()) answered.emplace_back(name);
    EXPECT_EQ(names["commands"].get<std::vector<std::string>>(), answered);
    EXPECT_EQ(names["events"], (Json{{"start_full_scan", "scan-progress"},
                                     {"start_repair", "repair-progress"},
                                     {"start_move_directory", "move-progress"},
                                     {"start_install_from_swg", "install-progress"}}));
    // The words the page shows when an operation's answer came without its final payload.
    EXPECT_EQ(names["texts"], (Json{{"operationEnded", "The operation ended without reporting its result."}}));
}

// Every facility row is allowed by the capability built from the rows'
// permissions, which resolve against the manifests (a set may allow more than
// the rows serve: those commands are answered "not supported").
TEST(FacilityRows, AreAllowedByTheCapabilityTheirPermissionsMake) {
    const ManifestMap manifests = build_manifests();
    const std::vector<std::string_view> permissions = facility_permissions();
    // The capability is built from the rows' own permissions and resolved against the manifests.
    // Resolution fails with an error string if a permission does not resolve.
    auto resolved = resolve_capability(launcher_capability(permissions), manifests);
    ASSERT_TRUE(resolved) << resolved.error();
    // 96 is the number of commands the resolved permission set allows, which can exceed the number
    // of facility rows.
    EXPECT_EQ(resolved->allowed_commands.size(), 96u);
    const PermissionAuthority authority(manifests, std::move(*resolved));
    const Caller page{"main", "main", true, "app://localhost/index.html"};
    for (const FacilityRow& row : facility_rows())
        EXPECT_EQ(authority.check(page, row.key), Decision::allowed) << row.key;
}

}  // namespace
}  // namespace halvorn::test

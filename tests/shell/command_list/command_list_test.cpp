#include <gtest/gtest.h>

#include "app/command_list.hpp"
#include "recording_bodies.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {
namespace {

// The real bodies behind the table: each argument reaches the right parameter.
class CommandListTest : public ::testing::Test {
protected:
    CommandListTest() {
        auto made = Dispatcher::create(launcher_commands(), tasks.starter());
        if (!made) throw std::runtime_error(made.error());
        dispatcher.emplace(std::move(*made));
    }

    Reply settle(const std::string& command, Json args) {
        ReplyBox box;
        Invocation invocation{command, std::move(args), box.channel(command),
                              std::make_shared<const AppHandle>(app.handle())};
        EXPECT_TRUE(dispatcher->dispatch_command(invocation));
        tasks.run_all();
        EXPECT_EQ(box.replies->size(), 1u);
        return box.replies->empty() ? Reply{false, ""} : box.replies->front();
    }

    Json answer(const std::string& command, Json args = Json::object()) {
        const Reply reply = settle(command, std::move(args));
        EXPECT_TRUE(reply.resolved) << reply.json;
        return Json::parse(reply.json);
    }

    TestApp app;
    TempDir folder;
    HeldTasks tasks;
    std::optional<Dispatcher> dispatcher;
};

TEST_F(CommandListTest, ArgumentsReachTheirParametersInOrder) {
    const std::string real = folder.path().string();
    EXPECT_EQ(answer("check_install_directories", {{"sourceDir", "/no/such/src"}, {"destDir", real}}),
              (Json{{"ok", false}, {"error", "Source directory: \"/no/such/src\" is not valid."}}));
    EXPECT_EQ(answer("check_install_directories", {{"sourceDir", real}, {"destDir", "/no/such/a/b"}}),
              (Json{{"ok", false}, {"error", "Destination: \"/no/such/a/b\" is not valid."}}));
    EXPECT_EQ(answer("open_external", {{"url", "https://elsewhere.example/"}}),
              (Json{{"success", false}, {"error", "URL not allowed."}}));
    EXPECT_TRUE(app.opened.empty());
    EXPECT_EQ(answer("get_config")["fps"], 60);
    EXPECT_EQ(answer("save_config", {{"cfg", nullptr}}), false);
    EXPECT_EQ(answer("save_config", {{"cfg", {{"fps", 30}}}}), true);
    EXPECT_EQ(answer("get_config")["fps"], 30);
}

TEST_F(CommandListTest, PickerCommandsReachTheHandlesPicker) {
    app.picks = {fs::path("/picked/one"), std::nullopt};
    EXPECT_EQ(answer("select_install_source_directory"), "/picked/one");
    EXPECT_EQ(answer("select_move_directory"), nullptr);
    EXPECT_EQ(app.pick_calls, 2);
}

TEST_F(CommandListTest, ALongOperationWithoutAClientFolderEndsWithItsFinalPayloadThenNull) {
    EXPECT_EQ(answer("start_repair", {{"filesToRepair", {"a.tre"}}}), nullptr);
    const auto payloads = app.events.payloads("repair-progress");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["done"], true);
    EXPECT_EQ(payloads[0]["error"], "Client folder not set.");
}

// The page refuses every name its shell interface was not given, so the names
// must be exactly what the dispatcher answers and the events the operations send.
TEST_F(CommandListTest, ThePageIsGivenEveryCommandTheDispatcherAnswersAndTheFourProgressEvents) {
    const Json names = Json::parse(page_names());
    std::vector<std::string> answered;
    for (auto name : dispatcher->command_names()) answered.emplace_back(name);
    EXPECT_EQ(names["commands"].get<std::vector<std::string>>(), answered);
    EXPECT_EQ(names["events"], (Json{{"start_full_scan", "scan-progress"},
                                     {"start_repair", "repair-progress"},
                                     {"start_move_directory", "move-progress"},
                                     {"start_install_from_swg", "install-progress"}}));
}

}  // namespace
}  // namespace halvorn::test

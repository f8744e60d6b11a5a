#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "patch/move.hpp"
#include "patch/progress.hpp"
#include "patch/repair.hpp"
#include "patch/transfer.hpp"
#include "platform/temp_file.hpp"
#include "settings/config.hpp"
#include "settings/config_reader.hpp"
#include "support/http_server.hpp"
#include "support/test_app.hpp"

extern char** environ;

namespace halvorn {
namespace {

using std::chrono::milliseconds;
using test::read_file;
using test::Reply;
using test::write_file;

std::vector<fs::path> temporaries_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (platform::is_temp_name(entry.path().filename().native())) found.push_back(entry.path());
    return found;
}

// Starts the child that saves, downloads and copies in a loop; SIGKILL after
// `delay`, and waits for it.
void run_and_kill(const fs::path& data_dir, const fs::path& client_dir, std::uint16_t port, milliseconds delay) {
    std::vector<std::string> args = {HALVORN_CRASH_CHILD, data_dir.string(), client_dir.string(), std::to_string(port)};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The delay counts from the child's first write, however long its start
    // takes (a sanitizer build starts slowly): it says so on its standard output.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    ASSERT_EQ(spawned, 0);
    char byte = 0;
    const auto got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "the child ended before it began to write";
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
}

// Killed at any moment of a settings save, a download or a copy, the launcher
// leaves whole files only: the settings parse, a target is its old content or
// its new one. What it leaves besides are its own temporaries, which the next
// write of the same file removes.
TEST(Crash, KilledWritersLeaveWholeFilesAndTemporariesTheNextWriteRemoves) {
    const std::string body(std::size_t{256} * 1024, 'n');
    const std::string source(std::size_t{2} * 1024 * 1024, 's');
    test::HttpServer server;
    server.route("/files/slow.tre",
                 Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n")
                     .trickle(body, 16384, milliseconds(2)));
    server.route("/files/fast.tre", Reply::ok(body));

    test::TestApp t;
    t.use_patch_server(server.port());
    const AppHandle app = t.handle();
    test::TempDir client;
    write_file(client / "slow.tre", "old");
    write_file(client / "source.bin", source);
    fs::create_directories(t.data_dir());

    constexpr int trials = 30;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delay_ms(0, 120);
    int left_temporaries = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        run_and_kill(t.data_dir(), client.path(), server.port(), milliseconds(delay_ms(random)));

        if (fs::exists(t.config_file())) {
            auto stored = read_config_json(read_file(t.config_file()));
            ASSERT_TRUE(stored.has_value()) << "torn settings file";
            const std::string& path = stored->clientPath;
            ASSERT_EQ(path.size(), 3007u);
            EXPECT_EQ(path.find_first_not_of(path.back(), 7), std::string::npos) << "mixed settings file";
        }
        const std::string slow = read_file(client / "slow.tre");
        EXPECT_TRUE(slow == "old" || slow == body) << "torn download target of " << slow.size() << " bytes";
        if (fs::exists(client / "copy.bin")) {
            EXPECT_EQ(read_file(client / "copy.bin"), source) << "torn copy";
        }
        left_temporaries +=
            static_cast<int>(temporaries_in(t.data_dir()).size() + temporaries_in(client.path()).size());

        // The next operation on each file.
        Config next;
        next.clientPath = "/games/" + std::string(3000, 'z');
        ASSERT_TRUE(save_config_file(app, next));
        ASSERT_TRUE(download_file(server.url("/files/fast.tre"), client / "slow.tre",
                                  TransferContext{app, "slow.tre", 0, 1}, &emit_repair_download_progress));
        ASSERT_TRUE(copy_file_with_progress(client / "source.bin", client / "copy.bin",
                                            TransferContext{app, "copy.bin", 0, 1}, &emit_move_progress));
        EXPECT_TRUE(temporaries_in(t.data_dir()).empty());
        EXPECT_TRUE(temporaries_in(client.path()).empty());
        EXPECT_EQ(load_config(app), next);
        write_file(client / "slow.tre", "old");
    }
    // Otherwise no kill landed inside a write, and the clean-up went untried.
    EXPECT_GT(left_temporaries, 0);
}

}  // namespace
}  // namespace halvorn

#include "platform/process.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/scope_guard.hpp"

extern char** environ;

namespace halvorn::platform {
namespace {

// Short enough for the page's one-line status line with the system's reason after it;
// it serves the client and its settings program alike.
constexpr std::string_view WINE_NOT_FOUND = "Wine is not installed: ";

// Reaps one child so that it leaves no zombie; the launcher never waits for it otherwise.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): no thread to spare, the child stays a zombie
    }
}

bool ends_with_exe(std::string_view name) {
    if (name.size() < 4) return false;
    auto tail = name.substr(name.size() - 4);
    static constexpr std::string_view EXE_SUFFIX = ".exe";
    for (std::size_t i = 0; i < 4; ++i) {
        char ch = tail[i];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != EXE_SUFFIX[i]) return false;
    }
    return true;
}

}  // namespace

bool is_windows_program(const std::filesystem::path& program) { return ends_with_exe(program.filename().native()); }

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view path_list) {
    while (true) {
        auto colon = path_list.find(':');
        auto folder = path_list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

Result<> check_startable(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return fail(last_os_error_text());
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    // What exec answers for a pipe, a socket or a device.
    if (!S_ISREG(st.st_mode)) return fail(os_error_text(EACCES));
    return {};
}

Result<> start_program(const std::filesystem::path& program, const std::filesystem::path& working_dir) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(program, error);
    if (error) return fail(os_error_text(error));
    // wine would be started happily with a folder as its program.
    TRY(check_startable(absolute));

    std::vector<std::string> argv_text;
    if (is_windows_program(absolute)) {
        const char* path_list = std::getenv("PATH");
        auto wine = find_on_search_path("wine", path_list ? path_list : "");
        if (!wine) return fail(std::string(WINE_NOT_FOUND) + os_error_text(ENOENT));
        argv_text = {wine->string(), absolute.string()};
    } else {
        argv_text = {absolute.string()};
    }
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int e = posix_spawn_file_actions_init(&actions); e != 0) return fail(os_error_text(e));
    const ScopeGuard destroy_actions([&] { posix_spawn_file_actions_destroy(&actions); });
    posix_spawnattr_t attributes;
    if (int e = posix_spawnattr_init(&attributes); e != 0) return fail(os_error_text(e));
    const ScopeGuard destroy_attributes([&] { posix_spawnattr_destroy(&attributes); });
    if (int e = posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str()); e != 0)
        return fail(os_error_text(e));
    // The client should not inherit the launcher's blocked signals or its
    // ignored SIGPIPE and SIGXFSZ.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    if (int e = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ); e != 0)
        return fail(os_error_text(e));
    reap_in_background(pid);
    return {};
}

}  // namespace halvorn::platform

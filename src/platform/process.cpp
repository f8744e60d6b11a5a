#include "platform/process.hpp"

#include <fcntl.h>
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

#include "platform/fd.hpp"
#include "platform/os_error.hpp"
#include "platform/pe_image.hpp"
#include "platform/scope_guard.hpp"
#include "platform/text.hpp"

extern char** environ;

namespace halvorn::platform {
namespace {

// Short enough for the page's one-line status line with the system's reason after it;
// it serves the client and its settings program alike.
constexpr std::string_view WINE_NOT_FOUND = "Wine is not installed: ";
// What Debian needs before its Wine runs a 32-bit program, the package first
// so that it stays in sight where the status line cuts a long text.
constexpr std::string_view WINE32_NOT_FOUND = "32-bit Wine is not installed: install wine32 (i386 architecture).";
// After the program's name. Only the install brings the program back: a full
// scan checks the manifest's files alone.
constexpr std::string_view NOT_WHOLE = " is not a whole Windows program: run Install from SWG again.";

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

bool is_executable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string not_whole_text(const std::filesystem::path& program) {
    return lossy_path(program.filename()) + std::string(NOT_WHOLE);
}

// What `check_startable` says, with the image of a Windows program for the
// start to go on from.
Result<std::optional<WindowsImage>> startable_image(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return fail(last_os_error_text());
    if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
    // What exec answers for a pipe, a socket or a device.
    if (!S_ISREG(st.st_mode)) return fail(os_error_text(EACCES));
    if (!is_windows_program(program)) return std::nullopt;
    // A file the system will not open says why, as a failed start would.
    const Fd file = TRY(Fd::open(program.c_str(), O_RDONLY | O_NONBLOCK));
    auto image = read_windows_image(file);
    if (!image) return fail(not_whole_text(program));
    return *image;
}

}  // namespace

bool is_windows_program(const std::filesystem::path& program) { return ends_with_exe(program.filename().native()); }

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view path_list) {
    while (true) {
        auto colon = path_list.find(':');
        auto folder = path_list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

Result<> check_startable(const std::filesystem::path& program) {
    TRY(startable_image(program));
    return {};
}

bool wine_lacks_32bit_loader(const std::filesystem::path& wine, const std::filesystem::path& root) {
    // `usr/bin/wine` is an alternative's link to the wrapper beside it.
    std::error_code error;
    const auto wrapper = std::filesystem::canonical(wine, error);
    if (error) return false;
    const auto bin = std::filesystem::canonical(root / "usr/bin", error);
    if (error || wrapper.parent_path() != bin) return false;
    const std::filesystem::path loaders = root / "usr/lib/wine";
    return is_executable_file(loaders / "wine64") && !is_executable_file(loaders / "wine");
}

Result<> start_program(const std::filesystem::path& program, const std::filesystem::path& working_dir,
                       const std::filesystem::path& system_root) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(program, error);
    if (error) return fail(os_error_text(error));
    // wine would be started happily with a folder, or with a file that no
    // Windows would run, as its program.
    const std::optional<WindowsImage> image = TRY(startable_image(absolute));

    std::vector<std::string> argv_text;
    if (image) {
        const char* path_list = std::getenv("PATH");
        auto wine = find_on_search_path("wine", path_list ? path_list : "");
        if (!wine) return fail(std::string(WINE_NOT_FOUND) + os_error_text(ENOENT));
        if (image->machine == PE_MACHINE_I386 && wine_lacks_32bit_loader(*wine, system_root))
            return fail(std::string(WINE32_NOT_FOUND));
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

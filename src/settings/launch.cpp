// Starting the game client, and whether there is a client to start.
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostic.hpp"
#include "platform/entries.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/whole_file.hpp"
#include "settings/answer.hpp"
#include "settings/cfg_editor.hpp"
#include "settings/client.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/launch.hpp"
#include "settings/names.hpp"

namespace halvorn {
namespace {

constexpr std::string_view LOGIN_TEMPLATE = "[ClientGame]\n[Station]\nsubscriptionFeatures=1\n";
constexpr std::string_view USER_TEMPLATE = "[ClientGame]\n";
constexpr std::string_view OPTIONS_TEMPLATE = "[ClientGame]\n[ClientGraphics]\n";

// The recorded name counts only when it is one plain file name, so the
// settings file cannot point the launch at a program outside the client folder.
std::optional<std::string> recorded_program(const Config& config, const fs::path& client_dir) {
    if (config.clientExeName.empty() || !is_plain_name(config.clientExeName)) return std::nullopt;
    if (!platform::entry_exists(client_dir / config.clientExeName)) return std::nullopt;
    return config.clientExeName;
}

std::optional<std::string> choose_program(const Config& config, const fs::path& client_dir) {
    if (auto recorded = recorded_program(config, client_dir)) return recorded;
    return detect_client_exe(client_dir);
}

// An existing file that cannot be read as UTF-8 text is left alone; a
// missing one starts from its template, and so does a link to a file that does
// not exist yet (a synced folder not filled yet): the write creates the
// link's target. A file that cannot be written (a read-only folder, a running
// client holding it, a link into a missing folder) keeps its old content: the
// client reads it as it is.
void edit_cfg_file(const fs::path& path, std::string_view template_text,
                   const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string text;
    if (!platform::entry_exists(path)) {
        text = template_text;
    } else {
        auto read = platform::read_whole_file(path);
        if (!read || !platform::is_valid_utf8(*read)) return;
        text = std::move(*read);
    }
    for (const auto& [key, value] : keys) text = set_cfg_value(text, key, value);
    (void)platform::replace_file_atomically(path, text);
}

Result<> start(const AppHandle& app, const fs::path& program, const fs::path& dir) {
    if (!app.system.start_program) return fail("Starting programs is not available.");
    return app.system.start_program(program, dir);
}

}  // namespace

bool username_is_written(const Config& config) {
    // A line break in the name would add lines of its own to the client's files.
    return config.saveUsername && !config.savedUsername.empty() && !has_control_character(config.savedUsername);
}

std::string instance_copy_name(std::string_view program_name, std::uint64_t now_ms) {
    while (program_name.ends_with(".exe")) program_name.remove_suffix(4);
    return std::string(program_name) + "_instance_" + std::to_string(now_ms) + ".exe";
}

void write_client_cfg_files(const fs::path& client_dir, const Config& config) {
    const bool with_name = username_is_written(config);
    std::vector<std::pair<std::string, std::string>> login = {
        {"loginServerAddress0", std::string(SERVER_HOST)},
        {"loginServerPort0", "44453"},
    };
    std::vector<std::pair<std::string, std::string>> user;
    if (with_name) {
        login.emplace_back("station_username", config.savedUsername);
        user.emplace_back("loginClientID", config.savedUsername);
    }
    edit_cfg_file(client_dir / "swgemu_login.cfg", LOGIN_TEMPLATE, login);
    edit_cfg_file(client_dir / "user.cfg", USER_TEMPLATE, user);
    edit_cfg_file(client_dir / "options.cfg", OPTIONS_TEMPLATE,
                  {{"maximumFps", std::to_string(config.fps)},
                   {"freeChaseCameraMaximumZoom", std::to_string(config.cameraZoom) + ".000000"}});
}

Json launch_game(const AppHandle& app) {
    Config config = load_config(app);
    auto client = client_folder(config, ClientFolderNeed::set);
    if (!client) return failure_answer(client.error());
    const fs::path& client_dir = *client;
    auto program_name = choose_program(config, client_dir);
    if (!program_name) return failure_answer(std::string(CLIENT_EXE_NAME) + " not found in your Client Directory.");

    const auto record_program = [&](Config& stored) { stored.clientExeName = *program_name; };
    // The client starts all the same: the name is found again next time.
    if (auto saved = with_context(SETTINGS_NOT_SAVED, update_config(app, record_program)); !saved)
        write_diagnostic(saved.error());
    write_client_cfg_files(client_dir, config);

    const fs::path program = client_dir / *program_name;
    // A folder that bears the program's name counts as found, but is nothing
    // to start or copy; nor is a program that no Windows would run.
    if (auto startable = platform::check_startable(program); !startable) return failure_answer(startable.error());
    if (config.multiInstance) {
        std::uint64_t now = app.system.now_ms ? app.system.now_ms() : 0;
        const fs::path copy = client_dir / instance_copy_name(*program_name, now);
        if (platform::copy_file_replacing(program, copy)) {
            auto started = start(app, copy, client_dir);
            // A copy that never ran is of no use to anyone.
            if (!started) (void)platform::remove_file(copy);
            return answer_of(started);
        }
    }
    return answer_of(start(app, program, client_dir));
}

Json is_client_ready(const AppHandle& app) {
    Config config = load_config(app);
    auto client = client_folder(config, ClientFolderNeed::present);
    return client && choose_program(config, *client).has_value();
}

}  // namespace halvorn

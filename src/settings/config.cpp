#include "settings/config.hpp"

#include <mutex>

#include "platform/entries.hpp"
#include "platform/text.hpp"
#include "platform/whole_file.hpp"
#include "settings/commands.hpp"
#include "settings/config_reader.hpp"

namespace halvorn {
namespace {

constexpr std::string_view CONFIG_FILE_NAME = "launcher-config.json";

// Every read-modify-write of the settings, from any thread, holds this.
std::mutex& settings_mutex() {
    static std::mutex mutex;
    return mutex;
}

Config load_config_unlocked(const AppHandle& app) {
    auto path = config_path(app);
    if (!path) return {};
    auto text = platform::read_whole_file(*path);
    if (!text || !platform::is_valid_utf8(*text)) return {};
    return read_config_json(*text).value_or(Config{});
}

Result<> save_config_file_unlocked(const AppHandle& app, const Config& config) {
    auto path = config_path(app);
    if (!path) return fail(std::string(APP_DATA_FOLDER_NOT_FOUND));
    // A folder that cannot be made fails the write below, with its reason.
    (void)platform::create_folders(path->parent_path());
    return platform::replace_file_atomically(*path, config_file_text(config));
}

}  // namespace

std::optional<fs::path> app_data_path(const AppHandle& app, std::string_view name) {
    if (!app.app_data_dir) return std::nullopt;
    auto dir = app.app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / name;
}

std::optional<fs::path> config_path(const AppHandle& app) { return app_data_path(app, CONFIG_FILE_NAME); }

Config load_config(const AppHandle& app) {
    std::lock_guard lock(settings_mutex());
    return load_config_unlocked(app);
}

Result<> save_config_file(const AppHandle& app, const Config& config) {
    std::lock_guard lock(settings_mutex());
    return save_config_file_unlocked(app, config);
}

Result<> update_config(const AppHandle& app, const std::function<void(Config&)>& change) {
    std::lock_guard lock(settings_mutex());
    Config config = load_config_unlocked(app);
    change(config);
    return save_config_file_unlocked(app, config);
}

Json get_config(const AppHandle& app) { return config_to_json(load_config(app)); }

Json save_config(const AppHandle& app, const Json& cfg) {
    Result<Config> record = cfg.is_object()  ? read_config_map(cfg)
                            : cfg.is_array() ? read_config_seq(cfg)
                                             : Result<Config>(fail("not a record"));
    if (!record) return false;
    // A write that did not reach the disk is reported, so the page does not
    // believe settings were kept that were not.
    return save_config_file(app, *record).has_value();
}

}  // namespace halvorn

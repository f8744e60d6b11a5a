/*
 * Implements the preset commands: listing, saving, loading and deleting named copies of a
 * profile's input settings, kept under the application data folder's "presets" folder. Each
 * command first resolves the folders it needs, refuses any preset name that is not a plain single
 * folder name, and checks that the profile folder exists. The copy itself is copy_profile_files in
 * both directions: profile to preset on save, preset to profile on load. copy_result_json turns
 * the copy's count or failure into the answer.
 */
#include "settings/presets.hpp"

#include "platform/entries.hpp"
#include "settings/answer.hpp"
#include "settings/client.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"
#include "settings/names.hpp"
#include "settings/profiles.hpp"

namespace halvorn {

std::optional<fs::path> presets_dir(const AppHandle& app) { return app_data_path(app, "presets"); }

// When the folder cannot be resolved or listed, the answer is an empty array rather than a
// failure. A missing folder therefore looks the same as having no presets.
Json get_presets(const AppHandle& app) {
    Json names = Json::array();
    auto dir = presets_dir(app);
    if (!dir) return names;
    (void)platform::create_folders(*dir);
    auto presets = list_subdirectories(*dir);
    if (!presets) return names;
    for (const auto& preset : *presets) names.push_back(preset.text);
    return names;
}

Json save_preset(const AppHandle& app, const std::string& name, const std::string& source) {
    auto client = client_folder(app, ClientFolderNeed::set);
    if (!client) return failure_answer(client.error());
    auto dir = presets_dir(app);
    if (!dir) return failure_answer(APP_DATA_FOLDER_NOT_FOUND);
    (void)platform::create_folders(*dir);
    auto from = profile_dir(*client, source);
    // The profile is checked before the preset name. A name refused by the plain-name rule answers
    // "Preset not found." even when saving.
    if (!from || !platform::entry_exists(*from)) return failure_answer("Source profile not found.");
    if (!is_plain_name(name)) return failure_answer("Preset not found.");
    const fs::path preset = *dir / name;
    (void)platform::create_folders(preset);
    return copy_result_json(copy_profile_files(*from, preset));
}

Json load_preset(const AppHandle& app, const std::string& name, const std::string& target) {
    auto client = client_folder(app, ClientFolderNeed::set);
    if (!client) return failure_answer(client.error());
    auto dir = presets_dir(app);
    if (!dir || !is_plain_name(name) || !platform::entry_exists(*dir / name))
        return failure_answer("Preset not found.");
    auto to = profile_dir(*client, target);
    if (!to || !platform::entry_exists(*to)) return failure_answer("Target profile not found.");
    return copy_result_json(copy_profile_files(*dir / name, *to));
}

Json delete_preset(const AppHandle& app, const std::string& name) {
    auto dir = presets_dir(app);
    if (!dir || !is_plain_name(name)) return failure_answer("Preset not found.");
    const fs::path preset = *dir / name;
    // A preset counts as absent only when neither check sees it. A dangling link therefore still
    // reaches remove_folder_tree, which refuses it.
    if (platform::entry_kind(preset) == platform::EntryKind::none && !platform::entry_exists(preset))
        return failure_answer("Preset not found.");
    // Only a real folder is removed; a file or a link in its place is refused.
    return answer_of(platform::remove_folder_tree(preset));
}

}  // namespace halvorn

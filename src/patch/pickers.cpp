/*
 * Wraps the handle's folder dialog. The three select commands answer with the picked folder as a
 * JSON string, or null. change_client_directory also saves the pick as the client folder, together
 * with the client program it finds there.
 */
#include "patch/pickers.hpp"

#include "patch/commands.hpp"
#include "platform/file_info.hpp"
#include "platform/text.hpp"
#include "settings/answer.hpp"
#include "settings/client.hpp"
#include "settings/config.hpp"

namespace halvorn {
namespace {

Json picked_or_null(const AppHandle& app) {
    auto picked = pick_folder_and_wait(app);
    return picked ? Json(*picked) : Json(nullptr);
}

}  // namespace

std::optional<std::string> pick_folder_and_wait(const AppHandle& app) {
    // A handle without a picker answers the same way as a dialog closed without a choice, so
    // callers need no separate case.
    if (!app.pick_folder) return std::nullopt;
    auto picked = app.pick_folder();
    if (!picked) return std::nullopt;
    return platform::lossy_path(*picked);
}

Json select_install_source_directory(const AppHandle& app) { return picked_or_null(app); }
Json select_install_destination_directory(const AppHandle& app) { return picked_or_null(app); }
Json select_move_directory(const AppHandle& app) { return picked_or_null(app); }

Json change_client_directory(const AppHandle& app) {
    auto picked = pick_folder_and_wait(app);
    if (!picked) return nullptr;
    // The text is what gets recorded, so the text is what must name the folder.
    const fs::path folder(*picked);
    if (!platform::file_info(folder)) return failure_answer("Selected folder does not exist.");
    // When no client program is detected in the folder, the default name is recorded, so the
    // settings always name one.
    std::string exe = detect_client_exe(folder).value_or(std::string(CLIENT_EXE_NAME));
    const auto record_folder = [&](Config& config) {
        config.clientPath = *picked;
        config.clientExeName = exe;
    };
    // Claiming a change that was not saved would send the next launch elsewhere.
    if (auto saved = with_context(SETTINGS_NOT_SAVED, update_config(app, record_folder)); !saved)
        return failure_answer(saved.error());
    // The answer repeats exactly what was saved, so the page can show the change without reading
    // the settings again.
    return Json{{"success", true}, {"clientPath", *picked}, {"clientExeName", exe}};
}

}  // namespace halvorn

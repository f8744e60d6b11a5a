#include "patch/repair.hpp"

#include "patch/commands.hpp"
#include "patch/file_pass.hpp"
#include "patch/progress.hpp"
#include "patch/scan.hpp"

namespace halvorn {

Json start_repair(const AppHandle& app, const std::vector<std::string>& filesToRepair) {
    auto client = recorded_client_folder(load_config(app));
    if (!client) {
        emit_progress(app, REPAIR_PROGRESS,
                      ProgressPayload(true).current(0).total(0).file("").error(CLIENT_FOLDER_NOT_SET));
        return nullptr;
    }
    clear_cancel(app);
    const std::uint64_t n = filesToRepair.size();
    const FilePass pass{app, REPAIR_PROGRESS, std::nullopt};
    auto download = [&](const TransferContext& context) {
        return download_client_file(*client, context, &emit_repair_download_progress);
    };
    if (!pass.run(n, [&](std::uint64_t i) { (void)pass.transfer(i, n, filesToRepair[i], "download", download); }))
        return nullptr;
    emit_progress(app, REPAIR_PROGRESS, ProgressPayload(true).current(n).total(n).file(""));
    return nullptr;
}

}  // namespace halvorn

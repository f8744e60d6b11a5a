#include "patch/repair.hpp"

#include "patch/commands.hpp"
#include "patch/http.hpp"
#include "patch/manifest.hpp"
#include "patch/progress.hpp"
#include "patch/scan.hpp"
#include "patch/transfer.hpp"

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
    for (std::uint64_t i = 0; i < n; ++i) {
        if (cancel_is_requested(app)) {
            emit_progress(app, REPAIR_PROGRESS, ProgressPayload(true).cancelled().current(i).total(n).file(""));
            return nullptr;
        }
        const std::string& file = filesToRepair[i];
        auto target = join_relative_path(*client, file);
        emit_progress(app, REPAIR_PROGRESS, ProgressPayload(false).current(i).total(n).file(file).file_progress(0));
        Result<> downloaded = target ? download_file(patch_url(app.endpoint, "/files/" + percent_encode_path(file)),
                                                     *target, TransferContext{app, file, i, n},
                                                     &emit_repair_download_progress)
                                     : fail(std::string(REFUSED_PATH));
        if (!downloaded)
            emit_progress(app, REPAIR_PROGRESS,
                          ProgressPayload(false).current(i).total(n).file(file).error(
                              "Failed to download " + file + ": " + downloaded.error()));
    }
    emit_progress(app, REPAIR_PROGRESS, ProgressPayload(true).current(n).total(n).file(""));
    return nullptr;
}

}  // namespace halvorn

#include "patch/repair.hpp"

#include "patch/commands.hpp"
#include "patch/operation.hpp"
#include "patch/progress.hpp"
#include "settings/client.hpp"

namespace halvorn {
namespace {

// The repair to its end or its cancel; a failure before the first file is
// left to the caller to report.
Result<> repair(Operation& operation, const std::vector<std::string>& files) {
    const fs::path client = TRY(client_folder(operation.app(), ClientFolderNeed::present));
    operation.clear_cancel();
    const std::uint64_t n = files.size();
    auto download = [&](const TransferContext& context) {
        return download_client_file(client, context, &emit_repair_download_progress);
    };
    // The page counts the failed files itself; the end says whether the disk
    // had no room for one of them.
    bool disk_full = false;
    const bool worked_through = operation.run(n, [&](std::uint64_t i) {
        if (operation.transfer(i, n, files[i], "download", download) == FileOutcome::no_room) disk_full = true;
    });
    if (!worked_through) return {};
    auto end = operation.end_at(n, n);
    if (disk_full) end.disk_full();
    operation.finish(end);
    return {};
}

}  // namespace

void emit_repair_download_progress(const TransferContext& context, std::uint32_t percent) {
    emit_transfer_progress(context, REPAIR_PROGRESS, std::nullopt, percent);
}

Json start_repair(const AppHandle& app, const PatchOptions& options, const std::vector<std::string>& filesToRepair) {
    Operation operation(app, options, REPAIR_OPERATION);
    if (auto repaired = repair(operation, filesToRepair); !repaired)
        operation.fail(operation.end_before_items(), repaired.error());
    return nullptr;
}

}  // namespace halvorn

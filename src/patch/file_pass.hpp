#pragma once
// The loop the install, the repair and the move run over their files, and the
// two per-file steps they share: a manifest file downloaded from the patch
// server and a listed file copied from one folder into another.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "patch/progress.hpp"
#include "patch/transfer.hpp"
#include "settings/listing.hpp"

namespace halvorn {

// One pass of a long operation over its items, reporting on its event (and,
// in the install, with the phase it is in).
struct FilePass {
    AppHandle app;
    std::string_view event;
    std::optional<InstallPhase> phase;
    // Each folder the pass writes into is cleared of stale temporaries once.
    std::shared_ptr<platform::TempSweep> sweep = std::make_shared<platform::TempSweep>();

    // A payload of this pass about item `current` of `total`.
    ProgressPayload payload(bool done, std::uint64_t current, std::uint64_t total, std::string_view file) const;
    void send(const ProgressPayload& payload) const;

    // Runs `step` on each of `total` items in order. A cancel takes effect
    // between items, never inside one: the cancelled payload goes out and the
    // pass answers false.
    bool run(std::uint64_t total, const std::function<void(std::uint64_t)>& step) const;

    // One file's transfer: the payload that starts it, then `act`, then on a
    // failure "Failed to {verb} {file}: {reason}". True when `act` succeeded.
    bool transfer(std::uint64_t current, std::uint64_t total, const std::string& file, std::string_view verb,
                  const std::function<Result<>(const TransferContext&)>& act) const;
};

// The manifest's file `context.file` downloaded from the patch server into
// `folder`; a path that may not be used is refused before anything is fetched.
Result<> download_client_file(const fs::path& folder, const TransferContext& context, ProgressReporter reporter);

// Listed files copied from `from` into `to`, one per step. A file that is its
// own destination (the same folder by another path) is already in place.
struct FolderCopy {
    fs::path from;
    fs::path to;
    std::vector<const ListedName*> names;
    std::string_view verb;  // in "Failed to {verb} {file}: {reason}"
    ProgressReporter reporter = nullptr;
    std::uint64_t failed = 0;

    // Copies names[i] and reports it on `pass`.
    void step(const FilePass& pass, std::uint64_t i);
};

}  // namespace halvorn

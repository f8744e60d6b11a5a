#pragma once
// Single-file transfers with progress: a download from the patch server and a
// local copy. Both write one of the launcher's temporary files in the target's
// folder (platform/temp_file.hpp) that replaces the target only once the
// transfer is complete; on a failure the target stays as it was and the
// temporary file is removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "patch/http.hpp"
#include "patch/options.hpp"
#include "platform/disk_space.hpp"
#include "platform/socket.hpp"
#include "platform/temp_file.hpp"

namespace halvorn {

// What a transfer reports with.
struct TransferContext {
    AppHandle app;
    std::string file;  // shown in the payloads (UTF-8)
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    // The operation's record of folders cleared of stale temporaries; without
    // one, the transfer looks for its own target's.
    platform::TempSweep* sweep = nullptr;
    // What the transfer leaves free on the target's file system.
    FreeSpaceReserve reserve{};
};

// Emits one progress payload for the given percent.
using ProgressReporter = void (*)(const TransferContext& context, std::uint32_t percent);

// A rule a download's whole body must meet before it replaces the target,
// given the temporary file that holds it; its error fails the download.
using BodyCheck = Result<> (*)(const fs::path& received);

// Downloads `url` into `target`, creating the target's missing folders once
// the response is known to deliver the file (status 200, complete header
// block, identity transfer coding, body matching any Content-Length, a
// declared length that fits in the free space above the reserve). Uses the
// handle's download and connect time-outs and its stall rule, and the
// context's free-space reserve; a body without a length fails once it would
// eat into the reserve. With `expected_length` (a file whose size the caller
// knows), a body of any other length fails and the target stays as it was,
// whether or not the server sent a length. With `check`, a body that fails it
// leaves the target as it was too.
Result<> download_file(std::string_view url, const fs::path& target, const TransferContext& context,
                       ProgressReporter reporter, std::optional<std::uint64_t> expected_length = std::nullopt,
                       BodyCheck check = nullptr);

// Copies `source` onto `destination` (created or replaced; no folder is
// created). A destination that is the source itself, by any path, is refused
// before anything is opened for writing; a source that would eat into the
// destination's free-space reserve is refused before the copy begins.
Result<> copy_file_with_progress(const fs::path& source, const fs::path& destination, const TransferContext& context,
                                 ProgressReporter reporter);

// The free space a download or a copy leaves on a file system of this size.
std::uint64_t free_space_reserve(const FreeSpaceReserve& reserve, std::uint64_t file_system_size);

// Fails ("Not enough free space for {name}: ...") when writing `needed` more
// bytes onto a file system with `space` would leave less than the reserve.
// `received` is what a body without a length brought so far, nothing when the
// length was known. Where the free space is unknown (the question failed, or
// the file system reports no blocks at all) the reserve is skipped.
Result<> check_room(const FreeSpaceReserve& reserve, const Result<platform::DiskSpace>& space, std::uint64_t needed,
                    std::optional<std::uint64_t> received, std::string_view name);

// Whether a transfer's error says that the disk had no room for the file: it
// was full (ENOSPC), or the free-space reserve refused the file.
bool for_want_of_space(std::string_view error);

// Pieces of the download, exposed for tests and fuzzing.

// Everything of `download_file` after the request was sent: the response read
// from `stream` through the stall rule and delivered into `target`.
Result<> receive_download(platform::ByteStream& stream, const fs::path& target, const TransferContext& context,
                          ProgressReporter reporter, std::optional<std::uint64_t> expected_length = std::nullopt,
                          BodyCheck check = nullptr);

// downloaded × 100 ÷ length, rounded down; 0 when the length is 0.
std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t length);
// copied × 100 ÷ length, rounded down; 100 when the length is 0.
std::uint32_t copy_percent(std::uint64_t copied, std::uint64_t length);

}  // namespace halvorn

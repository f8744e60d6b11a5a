#pragma once
// The launcher's temporary files. Every file the launcher replaces (the
// settings, the client's configuration files, downloads and copies) is written
// to a temporary file beside it and renamed over it only once complete. Their
// names mark them as the launcher's own, and each live one is held with an
// advisory lock by its writer, so that one a killed launcher left behind (no
// lock) can be told from one that another launcher is still writing, and
// removed.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.hpp"
#include "platform/fd.hpp"
#include "platform/file_stream.hpp"

namespace halvorn::platform {

// Temporary names per target: as many writers of one file may be live at once.
inline constexpr int TEMP_NAMES_PER_TARGET = 16;

// ".{target's file name}.{n}.launcher-temp" in the target's folder. Where
// that would pass the folder's name limit, the target's name is cut and a
// digest of the whole name added, so the name stays the target's own and of
// the same form.
std::filesystem::path temp_path_for(const std::filesystem::path& target, int n);

// Whether a file name has the form of the launcher's temporary names.
bool is_temp_name(std::string_view file_name);

// Removes the target's temporaries that no live writer holds.
void remove_stale_temps(const std::filesystem::path& target);

// The folders one long operation (the thread running it) has already cleared
// of stale temporaries. Looking for each target's stale names costs a lookup
// per name and file; an operation writing thousands of files clears each
// folder it writes into once, from its listing, at its first file there.
class TempSweep {
public:
    // Removes every temporary in `folder` that no live writer holds, unless
    // this sweep has done so before.
    void clear_once(const std::filesystem::path& folder);

private:
    std::unordered_set<std::string> cleared_;
};

// For the process's end, which does not wait for a worker still writing (one
// inside a long download, say): from now on no temporary is created or renamed
// over its target and writes into live ones fail; once the creations under way
// are over, every live one is removed. A writer that finished its rename
// before keeps its new target; one that had not keeps the old.
void remove_live_temps_at_exit();

// One live temporary file beside a target, locked while this object lives and
// removed again unless it was renamed over the target.
class TempFile {
public:
    // Removes the target's stale temporaries (through `sweep`, its whole
    // folder's, once per sweep), then creates a new one under the first free
    // name, skipping names that anything else holds. `mode` sets its
    // permission bits (nothing: the usual ones of a new file).
    static Result<TempFile> create_beside(const std::filesystem::path& target, std::optional<mode_t> mode = {},
                                          TempSweep* sweep = nullptr);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const;
    Result<> write_all(std::string_view bytes);
    // `copy_rest` onto this file.
    template <class Moved>
    Result<std::uint64_t> copy_rest(FileReader& reader, std::span<char> buffer, Moved&& moved) {
        if (!writer_) return fail(std::string(COMMITTED_TEXT));
        return platform::copy_rest(reader, *writer_, buffer, moved);
    }

    // Completes the file and puts it in the target's place. `durable` flushes
    // it to the disk first and its folder after the rename, so that the new
    // content survives a power loss.
    Result<> commit(const std::filesystem::path& target, bool durable = false);

    // Its entry among the process's live temporaries (where it stays put when
    // the TempFile moves).
    struct Live;

private:
    static constexpr std::string_view COMMITTED_TEXT = "the temporary file is already committed";

    TempFile(std::unique_ptr<Live> live, FileWriter writer, Fd lock_fd);

    std::unique_ptr<Live> live_;
    std::optional<FileWriter> writer_;
    Fd lock_fd_;  // holds the lock until the file is renamed or removed
};

}  // namespace halvorn::platform

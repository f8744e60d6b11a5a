#pragma once
// Folder entries as the launcher sees them: a link, a folder or a regular
// file, decided without following links. Pipes, sockets and devices are none
// of these and are never listed or copied.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/fd.hpp"

namespace halvorn::platform {

enum class EntryKind : std::uint8_t { none, link, folder, regular };

// The kind of the entry itself (a link is not followed); none when it is
// missing or of another kind.
EntryKind entry_kind(const std::filesystem::path& path);

// True when the entry's metadata can be read (links followed), whatever it is.
bool entry_exists(const std::filesystem::path& path);

// True when the path reaches a folder (links followed).
bool is_folder(const std::filesystem::path& path);

struct FolderEntry {
    std::filesystem::path name;  // raw bytes of the name
    EntryKind kind;
};

// Removes one file or link (never a folder).
Result<> remove_file(const std::filesystem::path& path);

// Creates the folder with every missing folder above it.
Result<> create_folders(const std::filesystem::path& folder);

// Reads a folder's entries in the system's own order ("." and ".." left out).
class FolderListing {
public:
    static Result<FolderListing> open(const std::filesystem::path& folder);
    FolderListing(FolderListing&& other) noexcept = default;
    FolderListing& operator=(FolderListing&&) = delete;

    // The next entry, a failure text when the listing broke (it then ends),
    // or nothing at its end.
    std::optional<Result<FolderEntry>> next();

private:
    explicit FolderListing(DirStream dir) : dir_(std::move(dir)) {}
    DirStream dir_;
};

// Removes a folder and everything inside it. Links inside are removed as
// links, never entered. A path that is not itself a folder (a file, a link)
// is refused with "Not a directory" and left alone.
Result<> remove_folder_tree(const std::filesystem::path& folder);

}  // namespace halvorn::platform

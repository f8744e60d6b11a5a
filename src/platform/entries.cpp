/*
 * Classifies and removes folder entries through POSIX calls without following links. A kind comes
 * from an lstat or fstatat mode, or from a listing's d_type when that is known. FolderListing
 * wraps a DirStream and falls back to fstatat only when d_type is DT_UNKNOWN. remove_folder_tree
 * opens the folder while refusing a link and hands the descriptor to empty_folder, which recurses
 * into subfolders by descriptor and unlinks each entry; the emptied folder is then removed by
 * name.
 */
#include "platform/entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.hpp"
#include "platform/os_error.hpp"

namespace halvorn::platform {
namespace {

// The link test comes first; a pipe, socket or device falls through to none.
EntryKind kind_of_mode(mode_t mode) {
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISDIR(mode)) return EntryKind::folder;
    if (S_ISREG(mode)) return EntryKind::regular;
    return EntryKind::none;
}

// Empties the folder open at `dir_fd`, then leaves it for the caller to
// remove by name.
Result<> empty_folder(Fd dir_fd) {
    // The descriptor is adopted, so the listing closes it on every return, a failure midway
    // included.
    DirStream listing = TRY(DirStream::adopt(std::move(dir_fd)));
    const int dir = ::dirfd(listing.get());
    for (;;) {
        // Stops at the first failure; entries removed before it stay removed and the rest are left
        // in place.
        const dirent* entry = TRY(listing.next());
        if (!entry) return {};
        struct stat st {};
        if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_os_error_text());
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: if the folder was swapped for a link meanwhile, the
            // open fails instead of entering what the link points at.
            Fd child(::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) return fail(last_os_error_text());
            TRY(empty_folder(std::move(child)));
            // The child is emptied first because AT_REMOVEDIR only removes an empty folder.
            if (::unlinkat(dir, entry->d_name, AT_REMOVEDIR) != 0) return fail(last_os_error_text());
        } else if (::unlinkat(dir, entry->d_name, 0) != 0) {
            return fail(last_os_error_text());
        }
    }
}

}  // namespace

EntryKind entry_kind(const std::filesystem::path& path) {
    struct stat st {};
    // Any lstat failure, a missing path or a refused permission alike, answers none.
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::none;
    return kind_of_mode(st.st_mode);
}

bool entry_exists(const std::filesystem::path& path) {
    struct stat st {};
    // Follows links, so a link whose target is missing answers false.
    return ::stat(path.c_str(), &st) == 0;
}

bool is_folder(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

Result<> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    // An existing folder is no error here; an existing file in the folder's place is.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(os_error_text(error));
    return {};
}

Result<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
    return FolderListing(TRY(DirStream::open(folder.c_str())));
}

std::optional<Result<FolderEntry>> FolderListing::next() {
    auto entry = dir_.next();
    // A broken read is answered once; DirStream has then ended, so the next call answers nullopt.
    if (!entry) return Result<FolderEntry>(fail(entry.error()));
    if (!*entry) return std::nullopt;
    const dirent& found = **entry;
    FolderEntry out{found.d_name, EntryKind::none};
    switch (found.d_type) {
        case DT_LNK: out.kind = EntryKind::link; break;
        case DT_DIR: out.kind = EntryKind::folder; break;
        case DT_REG: out.kind = EntryKind::regular; break;
        // Some file systems leave d_type unknown; fstatat on the listing's own descriptor decides,
        // and when it fails the kind stays none instead of failing the listing.
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(dir_.get()), found.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                out.kind = kind_of_mode(st.st_mode);
            break;
        }
        default: break;
    }
    return Result<FolderEntry>(std::move(out));
}

Result<> remove_folder_tree(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // A link in place of the folder fails with ELOOP; it is not a folder.
        int error = errno == ELOOP ? ENOTDIR : errno;
        return fail(os_error_text(error));
    }
    TRY(empty_folder(std::move(fd)));
    // Removed by name only after empty_folder succeeded, since rmdir refuses a folder with
    // entries.
    if (::rmdir(folder.c_str()) != 0) return fail(last_os_error_text());
    return {};
}

}  // namespace halvorn::platform

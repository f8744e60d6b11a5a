#pragma once
// Listings of the direct entries of one folder, in the order the system gives
// them, and the input-settings copy behind profiles and presets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

struct ListedName {
    fs::path name;     // the entry's own bytes, for opening it
    std::string text;  // the same name as UTF-8 text (invalid bytes become U+FFFD)
};

// The names a listing gathered, in the order the system gave them, and the
// failure that broke it part-way (nothing when it read the whole folder).
struct FolderNames {
    std::vector<ListedName> names;
    std::optional<std::string> broken;
};

// Sub-folders only (links skipped); a failure when the folder cannot be listed.
// A listing that breaks part-way gives what it had gathered.
Result<std::vector<ListedName>> list_subdirectories(const fs::path& folder);
// Regular files only (links, folders, pipes, devices and the launcher's own
// temporary files skipped); a failure when the folder cannot be listed. One
// that breaks part-way gives the names gathered before the break, and the
// break: each caller decides whether a part will do (the move copies the
// whole folder or nothing, the install copies what there is).
Result<FolderNames> list_files(const fs::path& folder);

// The ASCII digits before the first "_" of a name, when there are any and
// nothing else stands before that "_".
std::optional<std::string> parse_character_id(std::string_view name);

// Copies the regular files of `source` that carry no character id into
// `target` (which must exist), replacing same-named files. The count copied,
// or the system's failure text of the first step that failed.
Result<std::uint32_t> copy_profile_files(const fs::path& source, const fs::path& target);

}  // namespace halvorn

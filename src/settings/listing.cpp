#include "settings/listing.hpp"

#include "platform/entries.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"
#include "platform/whole_file.hpp"

namespace halvorn {
namespace {

// The launcher's own temporary files (live or left by a killed launcher) are
// never the player's files: not listed, not copied.
bool is_players_entry(const platform::FolderEntry& entry, platform::EntryKind wanted) {
    return entry.kind == wanted && !platform::is_temp_name(entry.name.native());
}

Result<FolderNames> list_of_kind(const fs::path& folder, platform::EntryKind wanted) {
    auto listing = TRY(platform::FolderListing::open(folder));
    FolderNames listed;
    while (auto entry = listing.next()) {
        if (!*entry) {
            listed.broken = entry->error();
            break;
        }
        if (!is_players_entry(**entry, wanted)) continue;
        listed.names.push_back({(*entry)->name, platform::lossy_path((*entry)->name)});
    }
    return listed;
}

}  // namespace

Result<std::vector<ListedName>> list_subdirectories(const fs::path& folder) {
    return std::move(TRY(list_of_kind(folder, platform::EntryKind::folder)).names);
}

Result<FolderNames> list_files(const fs::path& folder) { return list_of_kind(folder, platform::EntryKind::regular); }

std::optional<std::string> parse_character_id(std::string_view name) {
    auto underscore = name.find('_');
    if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
    auto digits = name.substr(0, underscore);
    for (char ch : digits)
        if (ch < '0' || ch > '9') return std::nullopt;
    return std::string(digits);
}

Result<std::uint32_t> copy_profile_files(const fs::path& source, const fs::path& target) {
    auto listing = TRY(platform::FolderListing::open(source));
    std::uint32_t copied = 0;
    while (auto next = listing.next()) {
        const platform::FolderEntry entry = TRY(std::move(*next));
        if (!is_players_entry(entry, platform::EntryKind::regular)) continue;
        std::string text = platform::lossy_path(entry.name);
        if (parse_character_id(text)) continue;
        // The target name is the text form, so a name with invalid bytes
        // arrives with U+FFFD in their place.
        TRY(platform::copy_file_replacing(source / entry.name, target / text));
        ++copied;
    }
    return copied;
}

}  // namespace halvorn

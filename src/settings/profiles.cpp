// The character profiles of the client folder and the copy between them.
#include "settings/profiles.hpp"
#include "platform/entries.hpp"
#include "platform/text.hpp"
#include "settings/answer.hpp"
#include "settings/client.hpp"
#include "settings/commands.hpp"
#include "settings/config.hpp"
#include "settings/listing.hpp"
#include "settings/names.hpp"

namespace halvorn {
namespace {

// The first entry of the server folder, of any kind, whose name carries a character id.
std::optional<std::string> find_character_id(const fs::path& server_dir) {
    // A server folder that cannot be opened gives no id, the same as one with no matching entry.
    auto listing = platform::FolderListing::open(server_dir);
    if (!listing) return std::nullopt;
    while (auto entry = listing->next()) {
        if (!*entry) continue;  // the listing ends after a broken entry
        // Names are read as text first. For example, "12345_keys.txt" gives "12345", while "_x"
        // and "a1_x" give nothing.
        if (auto id = parse_character_id(platform::lossy_path((*entry)->name))) return id;
    }
    return std::nullopt;
}

}  // namespace

fs::path profiles_dir(const fs::path& client) { return client / "profiles"; }

std::optional<fs::path> profile_dir(const fs::path& client, std::string_view profile_name) {
    // For example, "alice/east" becomes client/profiles/alice/east, while "alice", "a/b/c" and
    // "../x" give nothing.
    auto parts = split_profile_name(profile_name);
    if (!parts) return std::nullopt;
    return profiles_dir(client) / parts->first / parts->second;
}

Json profile_entry(const std::string& account, const std::string& server, const std::optional<std::string>& id) {
    std::string description = "Account: " + account + "  |  Server: " + server;
    // With an id, displayName shows the id in place of the server: "alice: 12345" rather than
    // "alice: east".
    if (id) description += "  |  Character ID: " + *id;
    return Json{
        {"name", account + "/" + server},
        {"username", account},
        {"server", server},
        {"characterId", id ? Json(*id) : Json(nullptr)},
        {"displayName", account + ": " + (id ? *id : server)},
        {"meta", server},
        {"description", description},
    };
}

Json copy_result_json(const Result<std::uint32_t>& copied) {
    if (!copied) return failure_answer(copied.error());
    return Json{{"success", true}, {"filesCopied", *copied}};
}

Json get_profiles_cmd(const AppHandle& app) {
    Json entries = Json::array();
    auto client = client_folder(app, ClientFolderNeed::set);
    // Without a client folder or a readable profiles folder, the answer is an empty array, not a
    // failure.
    if (!client) return entries;
    auto accounts = list_subdirectories(profiles_dir(*client));
    if (!accounts) return entries;
    for (const auto& account : *accounts) {
        // The path is joined from the raw name, not the text, so a name with invalid bytes still
        // opens. The text form is only what the page is shown.
        const fs::path account_dir = profiles_dir(*client) / account.name;
        auto servers = list_subdirectories(account_dir);
        // An account whose server folders cannot be listed is left out, while the other accounts
        // are still listed.
        if (!servers) continue;
        for (const auto& server : *servers)
            entries.push_back(profile_entry(account.text, server.text, find_character_id(account_dir / server.name)));
    }
    return entries;
}

Json migrate_profile(const AppHandle& app, const std::string& source, const std::string& target) {
    auto client = client_folder(app, ClientFolderNeed::set);
    if (!client) return failure_answer(client.error());
    auto from = profile_dir(*client, source);
    auto to = profile_dir(*client, target);
    // Both folders must exist before anything is copied, so an absent target leaves the source
    // untouched and copies nothing.
    if (!from || !to || !platform::entry_exists(*from) || !platform::entry_exists(*to))
        return failure_answer("Source or target profile not found.");
    return copy_result_json(copy_profile_files(*from, *to));
}

}  // namespace halvorn

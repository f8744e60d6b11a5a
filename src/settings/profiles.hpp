#pragma once
// Profile folders: client folder / "profiles" / account / server.
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

fs::path profiles_dir(const fs::path& client);
// The folder of "account/server" in the client folder, or nothing when the
// name is not accepted.
std::optional<fs::path> profile_dir(const fs::path& client, std::string_view profile_name);
// One entry of the profile list as the page shows it.
Json profile_entry(const std::string& account, const std::string& server, const std::optional<std::string>& id);
// `success` with `filesCopied`, or `success` false with the failure text.
Json copy_result_json(const Result<std::uint32_t>& copied);

}  // namespace halvorn

#pragma once
// The only web links the page may open.
#include <string_view>

namespace halvorn {

inline constexpr std::string_view COMMUNITY_INVITE_PREFIX = "https://discord.gg/";
inline constexpr std::string_view WEB_SITE_ADDRESS = "https://swghalvorn.com";

bool is_allowed_link(std::string_view url);

}  // namespace halvorn

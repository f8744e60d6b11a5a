#pragma once
// Names from the system are raw bytes; the page sees them as UTF-8 text.
#include <filesystem>
#include <string>
#include <string_view>

namespace halvorn::platform {

bool is_valid_utf8(std::string_view bytes);
// Every byte sequence that is not valid UTF-8 becomes U+FFFD; the rest is kept.
std::string lossy_utf8(std::string_view bytes);
inline std::string lossy_path(const std::filesystem::path& path) { return lossy_utf8(std::string_view(path.native())); }

}  // namespace halvorn::platform

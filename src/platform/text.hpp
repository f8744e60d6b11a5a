#pragma once
// Names from the system are raw bytes; the page sees them as UTF-8 text.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvorn::platform {

bool is_valid_utf8(std::string_view bytes);
// Every byte sequence that is not valid UTF-8 becomes U+FFFD; the rest is kept.
std::string lossy_utf8(std::string_view bytes);
inline std::string lossy_path(const std::filesystem::path& path) { return lossy_utf8(std::string_view(path.native())); }

// The first `max_bytes` bytes of `text`, fewer when that would end inside a
// UTF-8 sequence.
inline std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text;
    while (max_bytes > 0 && (static_cast<unsigned char>(text[max_bytes]) & 0xC0) == 0x80) --max_bytes;
    return text.substr(0, max_bytes);
}

}  // namespace halvorn::platform

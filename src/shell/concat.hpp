#pragma once
// Joins texts and numbers into one string (the compiler has no std::format).
#include <concepts>
#include <string>
#include <string_view>

namespace halvorn {

namespace concat_detail {
inline void append(std::string& out, std::string_view part) { out += part; }
inline void append(std::string& out, char part) { out += part; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append(std::string& out, T part) {
    out += std::to_string(part);
}
}  // namespace concat_detail

template <class... Parts>
std::string concat(const Parts&... parts) {
    std::string out;
    (concat_detail::append(out, parts), ...);
    return out;
}

}  // namespace halvorn

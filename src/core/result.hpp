#pragma once
// Errors travel as values across module borders: a text the user can read.
#include <expected>
#include <string>

namespace halvorn {

template <class T = void>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

}  // namespace halvorn

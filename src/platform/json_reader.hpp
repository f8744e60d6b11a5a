#pragma once
// Whole JSON texts read strictly: one value with nothing but JSON white space
// around it and no NUL byte anywhere. The settings file and the servers'
// documents are all read through here, each with its own event handler.
#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn::platform {

// Where a byte stands in a text; each count starts at 1.
struct TextPosition {
    std::size_t byte = 0;
    std::size_t line = 0;
    std::size_t column = 0;

    bool operator==(const TextPosition&) const = default;
};

// Why a strict read gave no whole value.
struct JsonReadFault {
    // The library's message when it threw, without its tag; empty when the
    // handler itself stopped the read.
    std::string message;
    // Set when the value read whole but the text holds a NUL byte here.
    std::optional<TextPosition> nul;
};

// A reader exception's message without the library's "[json.exception...] " tag.
std::string json_error_text(const std::exception& error);

// The first NUL byte of the text, if any.
std::optional<TextPosition> find_nul_byte(std::string_view text);

// Feeds the text to `handler` (the library's event interface) as one whole
// value. The library takes a NUL byte between two tokens for the end of the
// text, so a value followed by the NUL bytes of a zero-padded file would read
// as whole; a NUL has no place anywhere in JSON text, so a text holding one is
// refused here after the parse (a NUL anywhere else has already failed it).
template <class Handler>
[[nodiscard]] std::expected<void, JsonReadFault> read_json_text(std::string_view text, Handler& handler) {
    try {
        if (!Json::sax_parse(text, &handler, Json::input_format_t::json, true)) return std::unexpected(JsonReadFault{});
    } catch (const Json::exception& error) {
        return std::unexpected(JsonReadFault{json_error_text(error), std::nullopt});
    }
    if (auto nul = find_nul_byte(text)) return std::unexpected(JsonReadFault{{}, nul});
    return {};
}

}  // namespace halvorn::platform

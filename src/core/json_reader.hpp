#pragma once
// Whole JSON texts read strictly: one value with nothing but JSON white space
// around it, no NUL byte anywhere and no container nested without bound. The
// settings file, the servers' documents and the page's messages are all read
// through here, each with its own event handler or as a whole document.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// Containers nested deeper than this make a text unreadable: no value the
// launcher keeps, writes or frees may recurse without bound.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// "nesting deeper than 64 levels": the reader's description of such a text.
std::string nesting_error_text();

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
    // Set when containers nested deeper than the read allowed.
    bool too_deep = false;
};

// What the library does with a well-formed number too large for a double.
enum class HugeNumbers : std::uint8_t {
    // Its own rule: the read fails with "number overflow".
    refused,
    // Handed to the handler as the float 0 (as if written "0e0"): a number that
    // fits and is still no integer, for a reader that skips values it does not
    // use or takes only integers.
    read_as_float_zero,
};

struct JsonReadOptions {
    // How deep containers may nest; nothing: without bound.
    std::optional<std::size_t> max_depth = MAX_JSON_DEPTH;
    HugeNumbers huge_numbers = HugeNumbers::refused;
};

// A reader exception's message without the library's "[json.exception...] " tag.
std::string json_error_text(const std::exception& error);

// The first NUL byte of the text, if any.
std::optional<TextPosition> find_nul_byte(std::string_view text);

// The text with every well-formed number too large for a double written
// "0e0"; strings and everything else stay as they are, and malformed numbers
// stay malformed.
std::string with_huge_numbers_tamed(std::string_view text);

// The types a handler's events take, for one that does not derive from the
// library's own interface.
struct JsonEventTypes {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
};

namespace detail {

// Hands every event on to `inner` and stops the read once a container opens
// past the limit, so that no handler has to count levels for it.
template <class Inner>
class DepthLimited : public JsonEventTypes {
public:
    DepthLimited(Inner& inner, std::optional<std::size_t> limit) : inner_(inner), limit_(limit) {}
    bool too_deep = false;

    bool null() { return inner_.null(); }
    bool boolean(bool value) { return inner_.boolean(value); }
    bool number_integer(number_integer_t value) { return inner_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) { return inner_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) { return inner_.number_float(value, text); }
    bool string(string_t& value) { return inner_.string(value); }
    bool binary(binary_t& value) { return inner_.binary(value); }
    bool key(string_t& name) { return inner_.key(name); }
    bool start_object(std::size_t size) { return enter() && inner_.start_object(size); }
    bool start_array(std::size_t size) { return enter() && inner_.start_array(size); }
    bool end_object() {
        --depth_;
        return inner_.end_object();
    }
    bool end_array() {
        --depth_;
        return inner_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& fault) {
        return inner_.parse_error(position, last_token, fault);
    }

private:
    bool enter() {
        if (!limit_ || ++depth_ <= *limit_) return true;
        too_deep = true;
        return false;
    }

    Inner& inner_;
    std::optional<std::size_t> limit_;
    std::size_t depth_ = 0;
};

}  // namespace detail

// Feeds the text to `handler` (the library's event interface) as one whole
// value. The library takes a NUL byte between two tokens for the end of the
// text, so a value followed by the NUL bytes of a zero-padded file would read
// as whole; a NUL has no place anywhere in JSON text, so a text holding one is
// refused here after the parse (a NUL anywhere else has already failed it).
template <class Handler>
[[nodiscard]] std::expected<void, JsonReadFault> read_json_text(std::string_view text, Handler& handler,
                                                                const JsonReadOptions& options = {}) {
    std::string tamed;
    std::string_view parsed = text;
    if (options.huge_numbers == HugeNumbers::read_as_float_zero) {
        tamed = with_huge_numbers_tamed(text);
        parsed = tamed;
    }
    detail::DepthLimited<Handler> limited(handler, options.max_depth);
    try {
        if (!Json::sax_parse(parsed, &limited, Json::input_format_t::json, true))
            return std::unexpected(JsonReadFault{{}, std::nullopt, limited.too_deep});
    } catch (const Json::exception& error) {
        return std::unexpected(JsonReadFault{json_error_text(error), std::nullopt, false});
    }
    if (auto nul = find_nul_byte(text)) return std::unexpected(JsonReadFault{{}, nul, false});
    return {};
}

// The value of a whole document, or the reader's description of the first
// error with its line and column (without the library's exception tag).
// Containers nested deeper than MAX_JSON_DEPTH are such an error: no value
// the launcher keeps, writes or frees may recurse without bound.
Result<Json> parse_json_document(std::string_view text);

}  // namespace halvorn

#pragma once
// Decoding a command's arguments from the page's argument object, and the texts
// with which an invocation is rejected.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

enum class ArgKind : std::uint8_t {
    text,       // a JSON string
    text_list,  // a JSON array of JSON strings, possibly empty
    any,        // any JSON value, null included, handed over unchanged
};

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

struct Command;

// What the page sent as arguments: normally a JSON value (an object when the
// page passed one), or raw bytes when it passed a binary buffer.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, RawBytes>;

using ArgValue = std::variant<std::string, std::vector<std::string>, Json>;

// The decoded arguments of one command, found by their keys.
class Arguments {
public:
    Arguments() = default;
    explicit Arguments(std::vector<std::pair<std::string_view, ArgValue>> values) : values_(std::move(values)) {}
    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    const std::vector<std::string>& texts(std::string_view key) const { return get<std::vector<std::string>>(key); }
    const Json& any(std::string_view key) const { return get<Json>(key); }
    std::size_t size() const { return values_.size(); }

    // The value of `key`; throws when the command declares no such key of that kind.
    template <class T>
    const T& get(std::string_view key) const {
        for (const auto& [name, value] : values_)
            if (name == key)
                if (const T* found = std::get_if<T>(&value)) return *found;
        throw std::out_of_range("no argument " + std::string(key) + " of that kind");
    }

private:
    std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// "Command {name} not found".
std::string not_found_text(std::string_view name);

// Decodes every argument of `entry` from `payload` by its key, in the order the
// command declares them; the first failure gives the whole rejection text and
// the keys after it are not looked at.
Result<Arguments> decode_arguments(const Command& entry, const Payload& payload);

// "invalid type: {found}, expected {expected}", the wording of a kind mismatch.
std::string kind_mismatch_text(const Json& found, ArgKind expected);

}  // namespace halvorn

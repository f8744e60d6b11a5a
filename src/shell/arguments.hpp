#pragma once
// Decoding a command's arguments from the page's argument object, and the texts
// with which an invocation is rejected.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_handle.hpp"
#include "shell/command_table.hpp"

namespace halvorn {

// What the page sent as arguments: normally a JSON value (an object when the
// page passed one), or raw bytes when it passed a binary buffer.
using RawBytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, RawBytes>;

using ArgValue = std::variant<std::string, std::vector<std::string>, Json>;

// The decoded arguments of one command, in the row's order.
class Arguments {
public:
    explicit Arguments(std::vector<ArgValue> values) : values_(std::move(values)) {}
    const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
    const std::vector<std::string>& texts(std::size_t i) const {
        return std::get<std::vector<std::string>>(values_.at(i));
    }
    const Json& any(std::size_t i) const { return std::get<Json>(values_.at(i)); }
    std::size_t size() const { return values_.size(); }

private:
    std::vector<ArgValue> values_;
};

// "Command {name} not found".
std::string not_found_text(std::string_view name);

// Decodes every argument of `entry` from `payload`, in order; the first failure
// gives the whole rejection text and the keys after it are not looked at.
Result<Arguments> decode_arguments(const CommandSpec& entry, const Payload& payload);

// "invalid type: {found}, expected {expected}", the wording of a kind mismatch.
std::string kind_mismatch_text(const Json& found, ArgKind expected);

}  // namespace halvorn

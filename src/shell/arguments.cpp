/*
 * Turns the page's argument payload into a command's typed Arguments and words the rejections.
 * decode_arguments walks the command's declared keys in order and looks each one up in the JSON
 * object. decode_value converts each value by its ArgKind. A mismatch is worded by
 * kind_mismatch_text, which pairs describe (what was found) with expected_text (what was wanted).
 * invalid_args then prefixes the key and command name. The first key that fails ends decoding.
 */
#include "shell/arguments.hpp"

#include "shell/command_table.hpp"
#include "shell/concat.hpp"

namespace halvorn {
namespace {

// The dump has no indentation and keeps non-ASCII text as it is. The replace handler puts U+FFFD
// in place of invalid UTF-8 instead of throwing.
std::string dump_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The found value, described the way JSON readers commonly word it.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        // For example, true gives "boolean `true`". A string keeps its JSON quotes, so "abc"
        // gives: string "abc".
        case Json::value_t::boolean: return concat("boolean `", value.get<bool>() ? "true" : "false", "`");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return concat("integer `", dump_text(value), "`");
        case Json::value_t::number_float: return concat("floating point `", dump_text(value), "`");
        case Json::value_t::string: return concat("string ", dump_text(value));
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        // Any remaining JSON value type is worded "bytes".
        default: return "bytes";
    }
}

std::string_view expected_text(ArgKind kind) {
    switch (kind) {
        case ArgKind::text: return "a string";
        case ArgKind::text_list: return "a sequence";
        case ArgKind::any: return "any value";
    }
    // Reached only for a value outside the three kinds; it gives an empty expectation.
    return "";
}

std::string invalid_args(const Command& entry, std::string_view key, std::string_view reason) {
    return concat("invalid args `", key, "` for command `", entry.name, "`: ", reason);
}

Result<ArgValue> decode_value(const Json& value, ArgKind kind) {
    switch (kind) {
        case ArgKind::any: return ArgValue{value};
        case ArgKind::text:
            if (!value.is_string()) return fail(kind_mismatch_text(value, kind));
            return ArgValue{value.get<std::string>()};
        case ArgKind::text_list: {
            if (!value.is_array()) return fail(kind_mismatch_text(value, kind));
            std::vector<std::string> out;
            out.reserve(value.size());
            for (const auto& element : value) {
                // A bad element is checked against a single string. For example, ["a", 3] fails
                // with "invalid type: integer `3`, expected a string".
                if (!element.is_string()) return fail(kind_mismatch_text(element, ArgKind::text));
                out.push_back(element.get<std::string>());
            }
            return ArgValue{std::move(out)};
        }
    }
    return fail("unknown argument kind");
}

}  // namespace

std::string not_found_text(std::string_view name) { return concat("Command ", name, " not found"); }

std::string kind_mismatch_text(const Json& found, ArgKind expected) {
    return concat("invalid type: ", describe(found), ", expected ", expected_text(expected));
}

Result<Arguments> decode_arguments(const Command& entry, const Payload& payload) {
    std::vector<std::pair<std::string_view, ArgValue>> values;
    for (const auto& arg : entry.args) {
        // Raw bytes are refused only when the command declares at least one key. A command with
        // none accepts any payload and gets empty Arguments.
        if (std::holds_alternative<RawBytes>(payload))
            return fail(invalid_args(entry, arg.key,
                                     concat("command ", entry.name, " expected a value for key ", arg.key,
                                            " but the IPC call used a bytes payload")));
        const Json& object = std::get<Json>(payload);
        // A payload that is not an object, such as an array or null, is treated as missing the
        // key.
        const auto found = object.is_object() ? object.find(arg.key) : object.end();
        if (!object.is_object() || found == object.end())
            return fail(
                invalid_args(entry, arg.key, concat("command ", entry.name, " missing required key ", arg.key)));
        auto value = decode_value(*found, arg.kind);
        if (!value) return fail(invalid_args(entry, arg.key, value.error()));
        // The stored key is the declared ArgSpec's view. Lookups in Arguments therefore compare
        // against the command table's key text.
        values.emplace_back(arg.key, std::move(*value));
    }
    return Arguments(std::move(values));
}

}  // namespace halvorn

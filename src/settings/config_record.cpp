/*
 * Reads and writes the settings record through CONFIG_FIELDS, where each member pointer's variant
 * alternative fixes the kind its value must have. Parsed values become FieldValue through
 * field_value_of, then assign_field checks kind and range before storing. read_config_map matches
 * fields by key, and read_config_seq matches them by position. Both writers walk the same table,
 * config_to_json into a JSON object and config_file_text into indented file text.
 */
#include "settings/config_record.hpp"

#include <limits>

#include "platform/text.hpp"

namespace halvorn {
namespace {

// Lets one std::visit take a separate lambda for each member-pointer type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Floats, negative integers, arrays and objects keep kind other, which assign_field refuses for
// every field.
FieldValue field_value_of(const Json& value) {
    FieldValue v;
    using Kind = FieldValue::Kind;
    if (value.is_string()) {
        v.kind = Kind::string;
        v.text = value.get<std::string>();
    } else if (value.is_number_unsigned()) {
        v.kind = Kind::unsigned_integer;
        v.number = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        // Values built in code are signed even when they are not negative.
        auto n = value.get<std::int64_t>();
        if (n >= 0) {
            v.kind = Kind::unsigned_integer;
            v.number = static_cast<std::uint64_t>(n);
        }
    } else if (value.is_boolean()) {
        v.kind = Kind::boolean;
        v.flag = value.get<bool>();
    } else if (value.is_null()) {
        v.kind = Kind::null;
    }
    return v;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    out += '"';
    for (char ch : platform::lossy_utf8(text)) {
        auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += HEX_DIGITS[byte >> 4];
                    out += HEX_DIGITS[byte & 0xF];
                } else {
                    // Bytes from 0x20 up, including those of multibyte characters, are copied
                    // unchanged.
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::optional<std::size_t> match_config_field(std::string_view key) {
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i)
        if (CONFIG_FIELDS[i].key == key) return i;
    return std::nullopt;
}

bool assign_field(Config& config, std::size_t field, const FieldValue& value) {
    // A position past the table fails here, before CONFIG_FIELDS is indexed.
    if (field >= CONFIG_FIELDS.size()) return false;
    using Kind = FieldValue::Kind;
    return std::visit(
        Overloaded{
            [&](std::string Config::*m) {
                if (value.kind != Kind::string) return false;
                config.*m = value.text;
                return true;
            },
            [&](std::uint32_t Config::*m) {
                // 4294967295 is stored, while 4294967296 fails.
                if (value.kind != Kind::unsigned_integer || value.number > std::numeric_limits<std::uint32_t>::max())
                    return false;
                config.*m = static_cast<std::uint32_t>(value.number);
                return true;
            },
            [&](bool Config::*m) {
                if (value.kind != Kind::boolean) return false;
                config.*m = value.flag;
                return true;
            },
            [&](std::optional<std::string> Config::*m) {
                // Only the optional field accepts null, which clears it; a null for any other
                // field fails that field's kind check.
                if (value.kind == Kind::null) {
                    (config.*m).reset();
                    return true;
                }
                if (value.kind != Kind::string) return false;
                config.*m = value.text;
                return true;
            },
        },
        CONFIG_FIELDS[field].member);
}

Result<Config> read_config_map(const Json& object) {
    if (!object.is_object()) return fail("not an object");
    Config config;
    // Unknown keys are skipped and missing ones keep Config's defaults. The first wrongly typed
    // field ends the read.
    for (const auto& [key, value] : object.items()) {
        auto field = match_config_field(key);
        if (field && !assign_field(config, *field, field_value_of(value))) return fail("wrong type for " + key);
    }
    return config;
}

Result<Config> read_config_seq(const Json& array) {
    if (!array.is_array()) return fail("not an array");
    // Elements map to fields by position, so a shorter array sets only the leading fields:
    // ["C:/c", "x.exe", 30] sets clientPath, clientExeName and fps.
    if (array.size() > CONFIG_FIELDS.size()) return fail("too many elements");
    Config config;
    for (std::size_t i = 0; i < array.size(); ++i)
        if (!assign_field(config, i, field_value_of(array[i]))) return fail("wrong type at " + std::to_string(i));
    return config;
}

Json config_to_json(const Config& c) {
    Json out = Json::object();
    for (const auto& field : CONFIG_FIELDS) {
        // The generic lambda covers the string, number and bool members. The optional needs its
        // own branch, because an empty one becomes null.
        out[std::string(field.key)] =
            std::visit(Overloaded{
                           [&](std::optional<std::string> Config::*m) { return c.*m ? Json(*(c.*m)) : Json(nullptr); },
                           [&](auto m) { return Json(c.*m); },
                       },
                       field.member);
    }
    return out;
}

std::string config_file_text(const Config& c) {
    // Every string field goes through append_json_string, so its quotes, backslashes and control
    // bytes are escaped.
    auto str = [](std::string_view text) {
        std::string s;
        append_json_string(s, text);
        return s;
    };
    std::string out = "{\n";
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i) {
        const auto& field = CONFIG_FIELDS[i];
        out += "  \"";
        out += field.key;
        out += "\": ";
        out += std::visit(
            Overloaded{
                [&](std::string Config::*m) { return str(c.*m); },
                [&](std::uint32_t Config::*m) { return std::to_string(c.*m); },
                [&](bool Config::*m) { return std::string(c.*m ? "true" : "false"); },
                [&](std::optional<std::string> Config::*m) { return c.*m ? str(*(c.*m)) : std::string("null"); },
            },
            field.member);
        // The last field takes no comma, so the text stays valid JSON.
        out += i + 1 == CONFIG_FIELDS.size() ? "\n" : ",\n";
    }
    // The file ends at the closing brace, with no final line feed.
    out += "}";
    return out;
}

}  // namespace halvorn

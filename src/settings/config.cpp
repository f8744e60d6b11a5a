#include "settings/config.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <variant>

#include "platform/entries.hpp"
#include "platform/text.hpp"
#include "platform/whole_file.hpp"
#include "settings/commands.hpp"

namespace halvorn {
namespace {

constexpr std::string_view CONFIG_FILE_NAME = "launcher-config.json";

// Each field once: its key and its member, whose type is its kind. The order
// is the file's order and the array form's order; every reader and writer
// below walks this table.
using FieldMember =
    std::variant<std::string Config::*, std::uint32_t Config::*, bool Config::*, std::optional<std::string> Config::*>;

struct ConfigField {
    std::string_view key;
    FieldMember member;
};

constexpr auto CONFIG_FIELDS = std::to_array<ConfigField>({
    {"clientPath", &Config::clientPath},
    {"clientExeName", &Config::clientExeName},
    {"fps", &Config::fps},
    {"ramMb", &Config::ramMb},
    {"cameraZoom", &Config::cameraZoom},
    {"multiInstance", &Config::multiInstance},
    {"hasInstalled", &Config::hasInstalled},
    {"saveUsername", &Config::saveUsername},
    {"savedUsername", &Config::savedUsername},
    {"manifestVersion", &Config::manifestVersion},
});

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Every read-modify-write of the settings, from any thread, holds this. It is
// recursive so that a change callback may itself load the record.
std::recursive_mutex& settings_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::optional<std::size_t> match_config_field(std::string_view key) {
    for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i)
        if (CONFIG_FIELDS[i].key == key) return i;
    return std::nullopt;
}

// One JSON value as the field readers see it; nothing is converted.
struct FieldValue {
    enum class Kind { string, unsigned_integer, boolean, null, other } kind = Kind::other;
    std::string text;
    std::uint64_t number = 0;
    bool flag = false;

    static FieldValue of(Kind k) {
        FieldValue v;
        v.kind = k;
        return v;
    }
};

bool assign_field(Config& config, std::size_t field, const FieldValue& value) {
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

// Reads the record straight from the parser's events, so that the rules the
// parsed value would hide still hold: a key given twice fails, "-0" and
// "60.0" are not integers, and a value under an unknown key is skipped whole.
class ConfigSax {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Config config;
    bool failed = false;

    bool null() { return scalar(FieldValue::of(FieldValue::Kind::null)); }
    bool boolean(bool b) {
        auto v = FieldValue::of(FieldValue::Kind::boolean);
        v.flag = b;
        return scalar(v);
    }
    // Only a literal with a minus sign arrives here: never a valid field value.
    bool number_integer(number_integer_t) { return scalar(FieldValue::of(FieldValue::Kind::other)); }
    bool number_unsigned(number_unsigned_t n) {
        auto v = FieldValue::of(FieldValue::Kind::unsigned_integer);
        v.number = n;
        return scalar(v);
    }
    bool number_float(number_float_t, const string_t&) { return scalar(FieldValue::of(FieldValue::Kind::other)); }
    bool string(string_t& s) {
        auto v = FieldValue::of(FieldValue::Kind::string);
        v.text = s;
        return scalar(v);
    }
    bool binary(binary_t&) { return scalar(FieldValue::of(FieldValue::Kind::other)); }

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (depth_ != 1) return true;
        current_ = match_config_field(k);
        if (current_) {
            if (seen_[*current_]) return reject();
            seen_[*current_] = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return reject(); }

private:
    bool reject() {
        failed = true;
        return false;
    }

    // The field the next value at depth 1 belongs to, if any.
    std::optional<std::size_t> target() {
        if (top_is_array_) {
            if (index_ >= CONFIG_FIELDS.size()) return CONFIG_FIELDS.size();  // one element too many
            return index_++;
        }
        return current_;
    }

    bool scalar(const FieldValue& value) {
        if (depth_ == 0) return reject();  // the whole text must be an object or an array
        if (depth_ > 1) return true;       // inside a value that is being skipped
        auto field = target();
        if (!field) return true;
        if (*field >= CONFIG_FIELDS.size() || !assign_field(config, *field, value)) return reject();
        return true;
    }

    bool open(bool array) {
        if (depth_ == 0) {
            top_is_array_ = array;
        } else if (depth_ == 1) {
            // A container is no field's type: fatal for a field, skipped otherwise.
            if (target()) return reject();
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool top_is_array_ = false;
    std::size_t index_ = 0;
    std::optional<std::size_t> current_;
    std::array<bool, CONFIG_FIELDS.size()> seen_{};
};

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

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == token.size();
}

// The parser refuses a well-formed number too large for a double outright,
// even under a key whose value is only skipped. Such a number is never a
// valid field value, so each one is handed to the parser as "0e0", a number
// that fits and is still no integer; strings and everything else stay as
// they are, and malformed numbers still fail.
std::string with_huge_numbers_tamed(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) ++end;
            const std::string token(text.substr(i, end - i));
            const bool huge = is_json_number(token) && std::isinf(std::strtod(token.c_str(), nullptr));
            out += huge ? std::string("0e0") : token;
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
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
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

Config load_config_unlocked(const AppHandle& app) {
    auto path = config_path(app);
    if (!path) return {};
    auto text = platform::read_whole_file(*path);
    if (!text || !platform::is_valid_utf8(*text)) return {};
    return read_config_json(*text).value_or(Config{});
}

bool save_config_file_unlocked(const AppHandle& app, const Config& config) {
    auto path = config_path(app);
    if (!path) return false;
    (void)platform::create_folders(path->parent_path());
    return platform::replace_file_atomically(*path, config_file_text(config)).has_value();
}

}  // namespace

std::optional<fs::path> config_path(const AppHandle& app) {
    if (!app.app_data_dir) return std::nullopt;
    auto dir = app.app_data_dir();
    if (!dir) return std::nullopt;
    return *dir / CONFIG_FILE_NAME;
}

Config load_config(const AppHandle& app) {
    std::lock_guard lock(settings_mutex());
    return load_config_unlocked(app);
}

bool save_config_file(const AppHandle& app, const Config& config) {
    std::lock_guard lock(settings_mutex());
    return save_config_file_unlocked(app, config);
}

bool update_config(const AppHandle& app, const std::function<void(Config&)>& change) {
    std::lock_guard lock(settings_mutex());
    Config config = load_config_unlocked(app);
    change(config);
    return save_config_file_unlocked(app, config);
}

Result<Config> read_config_json(std::string_view text) {
    // The parser would skip a byte-order mark silently; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("settings text begins with a byte-order mark");
    // The parser takes a NUL byte between two tokens for the end of the text,
    // so a record followed by the NUL bytes of a zero-padded file would read
    // as whole. A raw NUL has no place anywhere in JSON text.
    if (text.find('\0') != std::string_view::npos) return fail("settings text holds a NUL byte");
    const std::string tamed = with_huge_numbers_tamed(text);
    ConfigSax sax;
    bool ok = false;
    try {
        ok = Json::sax_parse(tamed.begin(), tamed.end(), &sax, Json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || sax.failed) return fail("settings text is not a valid record");
    return sax.config;
}

Result<Config> read_config_map(const Json& object) {
    if (!object.is_object()) return fail("not an object");
    Config config;
    for (const auto& [key, value] : object.items()) {
        auto field = match_config_field(key);
        if (field && !assign_field(config, *field, field_value_of(value))) return fail("wrong type for " + key);
    }
    return config;
}

Result<Config> read_config_seq(const Json& array) {
    if (!array.is_array()) return fail("not an array");
    if (array.size() > CONFIG_FIELDS.size()) return fail("too many elements");
    Config config;
    for (std::size_t i = 0; i < array.size(); ++i)
        if (!assign_field(config, i, field_value_of(array[i]))) return fail("wrong type at " + std::to_string(i));
    return config;
}

Json config_to_json(const Config& c) {
    Json out = Json::object();
    for (const auto& field : CONFIG_FIELDS) {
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
        out += i + 1 == CONFIG_FIELDS.size() ? "\n" : ",\n";
    }
    out += "}";
    return out;
}

Json get_config(const AppHandle& app) { return config_to_json(load_config(app)); }

Json save_config(const AppHandle& app, const Json& cfg) {
    Result<Config> record = cfg.is_object()  ? read_config_map(cfg)
                            : cfg.is_array() ? read_config_seq(cfg)
                                             : Result<Config>(fail("not a record"));
    if (!record) return false;
    // A write that did not reach the disk is reported, so the page does not
    // believe settings were kept that were not.
    return save_config_file(app, *record);
}

}  // namespace halvorn

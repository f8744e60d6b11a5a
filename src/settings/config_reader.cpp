#include "settings/config_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/json_reader.hpp"

namespace halvorn {
namespace {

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

}  // namespace

Result<Config> read_config_json(std::string_view text) {
    // The parser would skip a byte-order mark silently; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("settings text begins with a byte-order mark");
    const std::string tamed = with_huge_numbers_tamed(text);
    ConfigSax sax;
    auto read = platform::read_json_text(tamed, sax);
    if (!read && read.error().nul) return fail("settings text holds a NUL byte");
    if (!read || sax.failed) return fail("settings text is not a valid record");
    return sax.config;
}

}  // namespace halvorn

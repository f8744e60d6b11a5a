#include "settings/config_reader.hpp"

#include <array>

#include "core/json_reader.hpp"

namespace halvorn {
namespace {

// Reads the record straight from the parser's events, so that the rules the
// parsed value would hide still hold: a key given twice fails, "-0" and
// "60.0" are not integers, and a value under an unknown key is skipped whole.
class ConfigSax : public JsonEventTypes {
public:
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

}  // namespace

Result<Config> read_config_json(std::string_view text) {
    // The parser would skip a byte-order mark silently; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("settings text begins with a byte-order mark");
    ConfigSax sax;
    // A number too large for a double is never a valid field value, and the
    // library would refuse one even under a key whose value is only skipped.
    // The record keeps no nested value: one under an unknown key is skipped
    // without being built, whatever its depth.
    auto read = read_json_text(text, sax, {.max_depth = std::nullopt, .huge_numbers = HugeNumbers::read_as_float_zero});
    if (!read && read.error().nul) return fail("settings text holds a NUL byte");
    if (!read || sax.failed) return fail("settings text is not a valid record");
    return sax.config;
}

}  // namespace halvorn

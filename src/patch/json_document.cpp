#include "patch/json_document.hpp"

#include <string>

#include "platform/json_reader.hpp"

namespace halvorn {
namespace {

// The library's own tree builder, stopped once containers nest too deep:
// deeper values would be built, written and freed by recursion.
class DepthLimitedReader final : public nlohmann::json_sax<Json> {
public:
    explicit DepthLimitedReader(Json& value) : builder_(value) {}
    bool too_deep = false;

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    bool number_integer(number_integer_t value) override { return builder_.number_integer(value); }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override {
        return builder_.number_float(value, text);
    }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    bool key(string_t& name) override { return builder_.key(name); }
    bool start_object(std::size_t size) override { return enter() && builder_.start_object(size); }
    bool start_array(std::size_t size) override { return enter() && builder_.start_array(size); }
    bool end_object() override {
        --depth_;
        return builder_.end_object();
    }
    bool end_array() override {
        --depth_;
        return builder_.end_array();
    }
    // Throws the reader's exception, as a whole-text parse does.
    bool parse_error(std::size_t position, const std::string& last_token,
                     const nlohmann::detail::exception& fault) override {
        return builder_.parse_error(position, last_token, fault);
    }

private:
    bool enter() {
        if (++depth_ <= MAX_JSON_DEPTH) return true;
        too_deep = true;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    std::size_t depth_ = 0;
};

}  // namespace

std::string nesting_error_text() { return "nesting deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"; }

Result<Json> parse_json_document(std::string_view text) {
    Json value;
    DepthLimitedReader reader(value);
    if (auto read = platform::read_json_text(text, reader); !read) {
        if (reader.too_deep) return fail(nesting_error_text());
        // Not only syntax errors: a number too large for a double is refused as out of range.
        if (!read.error().nul) return fail(read.error().message);
        const platform::TextPosition nul = *read.error().nul;
        return fail("parse error at line " + std::to_string(nul.line) + ", column " + std::to_string(nul.column) +
                    ": syntax error while parsing value - unexpected NUL byte; expected end of input");
    }
    return value;
}

}  // namespace halvorn

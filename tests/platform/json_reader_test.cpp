/*
 * Tests read_json_text, which feeds text to a SAX handler and reports a failure as a message plus,
 * for a stray NUL byte, its position. Collector wraps the library's DOM builder with exceptions
 * off. A syntax error then makes the handler return false instead of throwing, and one chosen key
 * can stop the read. Such stops must give an empty message. A test using the library's own
 * throwing builder checks that the thrown message arrives without its bracketed tag.
 * json_error_text is also tested alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json_reader.hpp"

namespace halvorn::platform {
namespace {

using namespace std::string_literals;

// Builds the value as the library's own reader does, but stops the read
// instead of throwing when the text is broken, and may stop at a key.
class Collector final : public nlohmann::json_sax<Json> {
public:
    // value is declared before builder_, so it is built first and the builder's reference to it is
    // valid; false turns off the builder's exceptions.
    explicit Collector(std::string stop_at = {}) : stop_at_(std::move(stop_at)), builder_(value, false) {}
    Json value;

    bool null() override { return builder_.null(); }
    bool boolean(bool b) override { return builder_.boolean(b); }
    bool number_integer(number_integer_t n) override { return builder_.number_integer(n); }
    bool number_unsigned(number_unsigned_t n) override { return builder_.number_unsigned(n); }
    bool number_float(number_float_t n, const string_t& s) override { return builder_.number_float(n, s); }
    bool string(string_t& s) override { return builder_.string(s); }
    bool binary(binary_t& b) override { return builder_.binary(b); }
    // Returning false on the chosen key ends the read before that key is stored.
    bool key(string_t& k) override { return k != stop_at_ && builder_.key(k); }
    bool start_object(std::size_t n) override { return builder_.start_object(n); }
    bool start_array(std::size_t n) override { return builder_.start_array(n); }
    bool end_object() override { return builder_.end_object(); }
    bool end_array() override { return builder_.end_array(); }
    // Any syntax error returns false, so the read stops without the library throwing and with no
    // message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::string stop_at_;
    nlohmann::detail::json_sax_dom_parser<Json> builder_;
};

// nul is the expected NUL position, or empty when none is expected.
struct Outcome {
    bool read;
    std::optional<TextPosition> nul;
};

TEST(ReadJsonText, OneWholeValueAndNoNulByte) {
    // Only a NUL after a complete value carries a position, counted from one: in "{}\n  \0" the
    // NUL is the sixth byte and the third on line two, hence {6, 2, 3].
    const struct {
        const char* name;
        std::string text;
        Outcome want;
    } cases[] = {
        {"object", R"({"a": [1, "x"]})", {true, std::nullopt}},
        {"white space around", " \t\n{}\r\n ", {true, std::nullopt}},
        {"NUL bytes after the value", "{\"a\":1}\0\0"s, {false, TextPosition{8, 1, 8}}},
        {"NUL on the next line", "{}\n  \0"s, {false, TextPosition{6, 2, 3}}},
        {"NUL before the value", "\0{}"s, {false, std::nullopt}},
        {"NUL inside a text", "[\"a\0b\"]"s, {false, std::nullopt}},
        {"a second value", "{} {}", {false, std::nullopt}},
        {"empty", "", {false, std::nullopt}},
    };
    for (const auto& c : cases) {
        Collector collector;
        auto read = read_json_text(c.text, collector);
        EXPECT_EQ(read.has_value(), c.want.read) << c.name;
        if (!read) {
            EXPECT_EQ(read.error().nul, c.want.nul) << c.name;
            EXPECT_EQ(read.error().message, "") << c.name;  // the handler stopped the read, nothing threw
        }
    }
    // A separate read checks that success leaves the collector holding the whole value.
    Collector collector;
    ASSERT_TRUE(read_json_text(R"({"a": [1, "x"]})", collector));
    EXPECT_EQ(collector.value, (Json{{"a", {1, "x"}}}));
}

TEST(ReadJsonText, AHandlerThatStopsTheReadFailsIt) {
    // The read ends on key b after "a": 1 was taken, with no message and no NUL position.
    Collector collector("b");
    auto read = read_json_text(R"({"a": 1, "b": 2})", collector);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "");
    EXPECT_EQ(read.error().nul, std::nullopt);
}

// The library's own reader throws; its message arrives without the tag.
TEST(ReadJsonText, TheLibrarysMessageWithoutItsTag) {
    Json value;
    // This builder keeps its default of throwing, so the failure comes from a library exception.
    nlohmann::detail::json_sax_dom_parser<Json> builder(value);
    auto read = read_json_text("{]", builder);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message,
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected ']'; expected "
              "string literal");
    EXPECT_EQ(read.error().nul, std::nullopt);
}

TEST(JsonErrorText, DropsOnlyALeadingTag) {
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"[json.exception.parse_error.101] parse error at line 1", "parse error at line 1"},
        {"no tag [here] at all", "no tag [here] at all"},
        {"[unclosed tag", "[unclosed tag"},
    };
    // Only a bracketed tag at the very start is dropped, along with the space after it; a bracket
    // later on, or one never closed, leaves the text whole.
    for (const auto& c : cases) EXPECT_EQ(json_error_text(std::runtime_error(c.what)), c.text) << c.what;
}

}  // namespace
}  // namespace halvorn::platform

/*
 * Tests read_json_text, which succeeds only when the text holds one whole value, no NUL byte, no
 * nesting past the limit and a handler that accepts every event. Collector is the handler in most
 * cases: it builds the value like the library's builder, but it returns false instead of throwing,
 * so those failures carry an empty message. Tests that pass the library's own builder check
 * instead that the thrown message arrives without its bracketed tag. A NUL byte after the value is
 * reported with its position, while one before or inside the value gives none.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json_reader.hpp"

namespace halvorn {
namespace {

using namespace std::string_literals;

// Builds the value as the library's own reader does, but stops the read
// instead of throwing when the text is broken, and may stop at a key.
class Collector final : public nlohmann::json_sax<Json> {
public:
    // The builder's second argument turns its exceptions off, so broken text reaches parse_error
    // below instead of throwing.
    explicit Collector(std::string stop_at = {}) : stop_at_(std::move(stop_at)), builder_(value, false) {}
    // Declared before builder_, so value exists when builder_ takes its reference to it.
    Json value;

    bool null() override { return builder_.null(); }
    bool boolean(bool b) override { return builder_.boolean(b); }
    bool number_integer(number_integer_t n) override { return builder_.number_integer(n); }
    bool number_unsigned(number_unsigned_t n) override { return builder_.number_unsigned(n); }
    bool number_float(number_float_t n, const string_t& s) override { return builder_.number_float(n, s); }
    bool string(string_t& s) override { return builder_.string(s); }
    bool binary(binary_t& b) override { return builder_.binary(b); }
    // A key equal to stop_at_ returns false before the builder sees it, which ends the read as a
    // failure.
    bool key(string_t& k) override { return k != stop_at_ && builder_.key(k); }
    bool start_object(std::size_t n) override { return builder_.start_object(n); }
    bool start_array(std::size_t n) override { return builder_.start_array(n); }
    bool end_object() override { return builder_.end_object(); }
    bool end_array() override { return builder_.end_array(); }
    // Returning false here, rather than throwing, is what leaves the error message empty in the
    // tests.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    std::string stop_at_;
    nlohmann::detail::json_sax_dom_parser<Json> builder_;
};

// The expected result of one case: whether the read succeeds, and where a NUL byte is reported
// when it fails.
struct Outcome {
    bool read;
    std::optional<TextPosition> nul;
};

TEST(ReadJsonText, OneWholeValueAndNoNulByte) {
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
        // Every case uses a fresh Collector, so no value or state carries over from the case
        // before.
        auto read = read_json_text(c.text, collector);
        EXPECT_EQ(read.has_value(), c.want.read) << c.name;
        if (!read) {
            EXPECT_EQ(read.error().nul, c.want.nul) << c.name;
            EXPECT_EQ(read.error().message, "") << c.name;  // the handler stopped the read, nothing threw
        }
    }
    Collector collector;
    ASSERT_TRUE(read_json_text(R"({"a": [1, "x"]})", collector));
    EXPECT_EQ(collector.value, (Json{{"a", {1, "x"}}}));
}

TEST(ReadJsonText, AHandlerThatStopsTheReadFailsIt) {
    Collector collector("b");
    auto read = read_json_text(R"({"a": 1, "b": 2})", collector);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "");
    EXPECT_EQ(read.error().nul, std::nullopt);
}

// The library's own reader throws; its message arrives without the tag.
TEST(ReadJsonText, TheLibrarysMessageWithoutItsTag) {
    Json value;
    nlohmann::detail::json_sax_dom_parser<Json> builder(value);
    auto read = read_json_text("{]", builder);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message,
              "parse error at line 1, column 2: syntax error while parsing object key - unexpected ']'; expected "
              "string literal");
    EXPECT_EQ(read.error().nul, std::nullopt);
}

// For example, nested(3) is "[[[]]]", three levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Past the limit the read stops at the first container too many: an unclosed
// megabyte of brackets costs no more than 65 of them.
TEST(ReadJsonText, ContainersNestOnlyToTheLimit) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::size_t> max_depth;
        bool read;
    } cases[] = {
        {"at the limit", nested(MAX_JSON_DEPTH), MAX_JSON_DEPTH, true},
        {"one level too many", nested(MAX_JSON_DEPTH + 1), MAX_JSON_DEPTH, false},
        {"objects count as arrays do", R"({"a":{"b":{"c":1}}})", 2, false},
        {"unclosed and far too deep", std::string(1 << 20, '['), MAX_JSON_DEPTH, false},
        {"a lower limit", nested(4), 3, false},
        {"without bound", nested(10 * MAX_JSON_DEPTH), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Collector collector;
        // Huge numbers are refused in every case here, so only the depth limit decides the
        // outcome.
        auto read = read_json_text(c.text, collector, {.max_depth = c.max_depth, .huge_numbers = HugeNumbers::refused});
        EXPECT_EQ(read.has_value(), c.read);
        if (!read) {
            EXPECT_TRUE(read.error().too_deep);
            EXPECT_EQ(read.error().message, "");
        }
    }
    // Closed containers give their levels back.
    Collector siblings;
    // Each sibling reaches depth 4 inside the outer array. The read passes at a limit of 4 only if
    // the first sibling's levels are freed when it closes.
    EXPECT_TRUE(read_json_text("[" + nested(3) + "," + nested(3) + "]", siblings,
                               {.max_depth = 4, .huge_numbers = HugeNumbers::refused}));
    // The text names 64 levels, agreeing with the 65 brackets above as the first container too
    // many.
    EXPECT_EQ(nesting_error_text(), "nesting deeper than 64 levels");
}

TEST(ReadJsonText, AHugeNumberFailsTheReadUnlessReadAsFloatZero) {
    // With read_as_float_zero, an out-of-range number is read as 0.0 instead of failing the read.
    const JsonReadOptions tamed{.max_depth = MAX_JSON_DEPTH, .huge_numbers = HugeNumbers::read_as_float_zero};
    Json value;
    nlohmann::detail::json_sax_dom_parser<Json> refused(value);  // throws, so the library's message arrives
    auto read = read_json_text("[1E400]", refused);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message.find("number overflow"), std::string::npos) << read.error().message;

    Collector collector;
    // Both huge magnitudes, positive and negative, become zero. The same digits inside strings,
    // even after an escaped quote, stay text.
    ASSERT_TRUE(read_json_text(R"([1E400, -1e999, 12, "1E400", "a\"1E400"])", collector, tamed));
    EXPECT_EQ(collector.value, (Json{0.0, 0.0, 12, "1E400", "a\"1E400"}));
    // The zero keeps its floating type and does not become the integer 0.
    EXPECT_TRUE(collector.value[0].is_number_float());

    // Malformed numbers stay malformed, and a NUL byte is still found.
    for (const std::string& text : {"[01E400]"s, "[1E400x]"s, "[1E400]\0"s}) {
        Collector broken;
        EXPECT_FALSE(read_json_text(text, broken, tamed)) << text;
    }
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
    // Only a complete bracketed tag at the very start is dropped. A tag elsewhere, or an unclosed
    // one, leaves the text as it is.
    for (const auto& c : cases) EXPECT_EQ(json_error_text(std::runtime_error(c.what)), c.text) << c.what;
}

}  // namespace
}  // namespace halvorn

/*
 * Turns one raw text from the page into a PageMessage. It is dropped unless the view's URI lies
 * under the app prefix, the text parses as a JSON object and its token matches. Fields are tried
 * in a fixed order, drag, then announce, then an invocation id, so a message carrying both drag
 * and id counts only as a drag. Once an id can be read, a bad command name or bytes array yields a
 * malformed message, so the page can be rejected by that id.
 */
#include "shell/page_message.hpp"

#include "core/json_reader.hpp"
#include "shell/message_text.hpp"

namespace halvorn {
namespace {

bool same_secret(std::string_view a, std::string_view b) {
    // Compares every byte, so the time taken does not tell how much matched.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

PageMessage malformed(std::uint64_t id, std::string cmd, std::string error) {
    return {PageMessage::Kind::malformed, PageCall{id, std::move(cmd), Json::object()}, std::move(error)};
}

}  // namespace

std::optional<std::uint64_t> whole_number(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    if (value.is_number_float()) {
        // The page's numbers arrive as JSON numbers; a whole float is fine.
        const double d = value.get<double>();
        // A whole float survives the round trip through uint64_t unchanged: 42.0 passes, while
        // 42.5 becomes 42 and fails the comparison, and negatives fail the first test.
        if (d >= 0 && d < 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

PageMessage read_page_message(std::string_view message, std::string_view view_uri, std::string_view app_uri_prefix,
                              std::string_view token) {
    // Checked before any parsing, so text from a page outside the app is never read.
    if (!view_uri.starts_with(app_uri_prefix)) return {};
    // Read as every other document is, nesting limit included.
    const auto read = parse_json_document(with_lone_surrogates_replaced(message));
    if (!read || !read->is_object()) return {};
    const Json& json = *read;
    const auto sent_token = json.find("token");
    if (sent_token == json.end() || !sent_token->is_string() ||
        !same_secret(sent_token->get_ref<const std::string&>(), token))
        return {};
    // A drag field holding anything but true drops the message rather than falling through to the
    // later checks.
    if (const auto drag = json.find("drag"); drag != json.end()) {
        if (drag->is_boolean() && drag->get<bool>()) return {PageMessage::Kind::drag, {}, {}};
        return {};
    }
    if (const auto text = json.find("announce"); text != json.end()) {
        if (text->is_string()) return {PageMessage::Kind::announce, {}, text->get<std::string>()};
        return {};
    }
    const auto id_field = json.find("id");
    const auto id = id_field == json.end() ? std::nullopt : whole_number(*id_field);
    // Without a readable id there is nothing a rejection could name, so the message is dropped
    // with no answer.
    if (!id) return {};
    const auto cmd = json.find("cmd");
    if (cmd == json.end() || !cmd->is_string())
        return malformed(*id, "?", "invalid invocation: the command name is not a text");
    PageCall call{*id, cmd->get<std::string>(), Json::object()};
    // Bytes wins over args when both are present; each element must be a whole number up to 255,
    // so [1, 2.0, 300] is refused at 300.
    if (const auto bytes = json.find("bytes"); bytes != json.end()) {
        constexpr std::string_view BAD_BYTES = "invalid invocation: the bytes payload is malformed";
        if (!bytes->is_array()) return malformed(*id, std::move(call.cmd), std::string(BAD_BYTES));
        RawBytes raw;
        for (const auto& b : *bytes) {
            const auto v = whole_number(b);
            if (!v || *v > 255) return malformed(*id, std::move(call.cmd), std::string(BAD_BYTES));
            raw.push_back(static_cast<std::uint8_t>(*v));
        }
        call.args = std::move(raw);
    } else if (const auto args = json.find("args"); args != json.end()) {
        // Taken as sent, of any JSON type; with neither field the arguments stay an empty object.
        call.args = *args;
    }
    return {PageMessage::Kind::call, std::move(call), {}};
}

}  // namespace halvorn

/*
 * Serves the shell's own facility commands from one constant table, each row pairing a key, a
 * permission and a plain-function body. facility_permissions reads the permission column, and
 * facility_commands binds every body to a FacilityScope made from the pump, hooks and operation
 * records passed in. Bodies read arguments through facility_text and facility_number, which word
 * their errors like the dispatcher does. A body either answers through the reply channel or
 * returns an error.
 */
#include "shell/bridge_facilities.hpp"

#include <algorithm>

#include "shell/concat.hpp"
#include "shell/page_message.hpp"

namespace halvorn {
namespace {

// The facility commands' own arguments, with the dispatcher's wording.
Result<std::string> facility_text(std::string_view command, const Payload& payload, std::string_view key) {
    // A payload that is not a JSON object, or that lacks the key, gets the missing-key text. A
    // value that is present but not a string gets the kind-mismatch text instead.
    const Json* object = std::get_if<Json>(&payload);
    if (!object || !object->is_object() || !object->contains(key))
        return fail(concat("invalid args `", key, "` for command `", command, "`: command ", command,
                           " missing required key ", key));
    const Json& value = (*object)[std::string(key)];
    if (!value.is_string())
        return fail(
            concat("invalid args `", key, "` for command `", command, "`: ", kind_mismatch_text(value, ArgKind::text)));
    return value.get<std::string>();
}

Result<std::uint64_t> facility_number(std::string_view command, const Payload& payload, std::string_view key) {
    const Json* object = std::get_if<Json>(&payload);
    if (!object || !object->is_object() || !object->contains(key))
        return fail(concat("invalid args `", key, "` for command `", command, "`: command ", command,
                           " missing required key ", key));
    // Any value that whole_number refuses gets one fixed text, which does not name the kind found.
    auto number = whole_number((*object)[std::string(key)]);
    if (!number) return fail(concat("invalid args `", key, "` for command `", command, "`: expected a whole number"));
    return *number;
}

constexpr std::string_view LISTEN = "event|listen";
constexpr std::string_view UNLISTEN = "event|unlisten";
constexpr std::string_view MESSAGE = "dialog|message";
constexpr std::string_view OPEN = "opener|open";

bool is_word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool opener_allows(std::string_view target) {
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(prefix)) continue;
        const std::size_t p = prefix.size();
        return p + 1 < target.size() && is_word_byte(target[p]) && target[p + 1] != '\n';
    }
    // Any other scheme, or none, is refused.
    return false;
}

namespace {

// In the order their permissions enter the capability. The core default set
// (core:default) allows the event listeners and 90 commands more, the
// link-opening facility's (shell:default) its open command alone.
constexpr FacilityRow ROWS[] = {
    {LISTEN, "core:default",
     [](const FacilityScope& scope, const Payload& args, const ReplyChannel& reply) -> Result<> {
         // TRY hands an argument error back to the caller, so the reply is left unresolved here.
         const std::string event = TRY(facility_text(LISTEN, args, "event"));
         const std::uint64_t handler = TRY(facility_number(LISTEN, args, "handler"));
         // The page gets the new listener's id, the same value it later sends back as eventId.
         reply.resolve(scope.pump.listen(event, handler));
         // After the answer: a page loaded afresh has its listener before what
         // the runs it follows kept for it.
         scope.running.follower_listens(event);
         return {};
     }},
    {UNLISTEN, "core:default",
     [](const FacilityScope& scope, const Payload& args, const ReplyChannel& reply) -> Result<> {
         const std::string event = TRY(facility_text(UNLISTEN, args, "event"));
         const std::uint64_t listener = TRY(facility_number(UNLISTEN, args, "eventId"));
         // The pump ignores an unknown event or id, so unlisten still resolves null.
         scope.pump.unlisten(event, listener);
         reply.resolve(nullptr);
         return {};
     }},
    {"window|minimize", "core:window:allow-minimize",
     [](const FacilityScope& scope, const Payload&, const ReplyChannel& reply) -> Result<> {
         if (scope.hooks.minimize) scope.hooks.minimize();
         reply.resolve(nullptr);
         return {};
     }},
    {"window|close", "core:window:allow-close",
     [](const FacilityScope& scope, const Payload&, const ReplyChannel& reply) -> Result<> {
         // Answered first: the page may be gone once the window closes.
         reply.resolve(nullptr);
         if (scope.hooks.close) scope.hooks.close();
         return {};
     }},
    {OPEN, "shell:default",
     [](const FacilityScope& scope, const Payload& args, const ReplyChannel& reply) -> Result<> {
         const std::string target = TRY(facility_text(OPEN, args, "path"));
         // The target is checked before the hook. A refused target is therefore reported even
         // where opening is unsupported, and a failing hook leaves the reply unresolved.
         if (!opener_allows(target)) return fail(concat("Not allowed to open path ", target));
         if (!scope.hooks.open) return fail(unsupported_text(OPEN));
         TRY(scope.hooks.open(target));
         reply.resolve(nullptr);
         return {};
     }},
    // The message box behind alert(); not the file pickers.
    {MESSAGE, "dialog:allow-message",
     [](const FacilityScope& scope, const Payload& args, const ReplyChannel& reply) -> Result<> {
         const std::string text = TRY(facility_text(MESSAGE, args, "message"));
         if (!scope.hooks.show_message) return fail(unsupported_text(MESSAGE));
         // The reply is copied into the close callback, so the body returns at once and the page
         // waits until the box is closed.
         scope.hooks.show_message(text, [reply] { reply.resolve(nullptr); });
         return {};
     }},
};

}  // namespace

std::span<const FacilityRow> facility_rows() { return ROWS; }

std::vector<std::string_view> facility_permissions() {
    std::vector<std::string_view> permissions;
    // A linear search keeps the first occurrence of each permission, in row order. The two
    // core:default rows collapse into one entry, so this table yields five permissions.
    for (const FacilityRow& row : ROWS)
        if (std::find(permissions.begin(), permissions.end(), row.permission) == permissions.end())
            permissions.push_back(row.permission);
    return permissions;
}

std::vector<FacilityCommand> facility_commands(BatchPump& pump, const BridgeHooks& hooks, RunningOperations& running) {
    std::vector<FacilityCommand> commands;
    for (const FacilityRow& row : ROWS)
        commands.push_back(
            {row.key, [body = row.body, scope = FacilityScope{pump, hooks, running}](
                          const Payload& args, const ReplyChannel& reply) { return body(scope, args, reply); }});
    return commands;
}

}  // namespace halvorn

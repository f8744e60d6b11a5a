/*
 * Turns the facility tables into permission manifests, then resolves a capability's permission
 * references into per-command lists of grants. `PermissionAuthority::check` answers each call from
 * these lists. `build_manifests` must run first; `resolve_capability` expands each reference
 * through sets into single permissions with `expand`. Each grant is stored under its
 * "facility+separator+command" key. A check scans the deny list before the allow list.
 */
#include "context/permissions.hpp"

#include <utility>

#include "context/manifests.hpp"

namespace halvorn {

std::string command_key(std::string_view facility, std::string_view command) {
    std::string key;
    // Reserves the exact length of the key, so building it never reallocates.
    key.reserve(facility.size() + 1 + command.size());
    key.append(facility).push_back(FACILITY_SEPARATOR);
    key.append(command);
    return key;
}

namespace {

// Only permission identifiers are kebab-cased; the command stored inside a permission keeps its
// underscores.
std::string kebab(std::string_view command) {
    std::string out(command);
    for (char& c : out)
        if (c == '_') c = '-';
    return out;
}

Permission command_permission(std::string identifier, std::string_view command, bool allow) {
    Permission p;
    p.identifier = std::move(identifier);
    (allow ? p.allowed_commands : p.denied_commands).emplace_back(command);
    return p;
}

// Makes "allow-N" and "deny-N" for command C; `emplace` keeps an existing identifier. The alias
// ask→message yields "allow-ask", which grants "message".
void add_pair(Manifest& m, std::string_view name, std::string_view command) {
    for (bool allow : {true, false}) {
        std::string id = (allow ? "allow-" : "deny-") + kebab(name);
        m.permissions.emplace(id, command_permission(id, command, allow));
    }
}

Manifest facility_manifest(const manifests::FacilityTable& table) {
    Manifest m;
    m.facility = std::string(table.facility);
    m.default_set.identifier = "default";
    for (auto c : table.default_commands) {
        add_pair(m, c, c);
        // The default set lists allow identifiers in table order, for example "version" becomes
        // member "allow-version".
        m.default_set.members.push_back("allow-" + kebab(c));
    }
    for (auto c : table.other_commands) add_pair(m, c, c);
    for (const auto& alias : table.aliases) add_pair(m, alias.name, alias.command);
    return m;
}

// Plain text, or text with "*" standing for any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // A single-backtrack match: `star` remembers the last "*" and `resume` the text position it
    // started absorbing from. Pattern "a*c" against "abbc" tries "c" against each "b", widening
    // the star each time, then matches at the end.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left at the end of the pattern match an empty remainder.
    return p == pattern.size();
}

// Collects grants while a capability is resolved; every grant copies the capability's context and
// its parsed window and webview patterns.
struct Resolver {
    const Capability& capability;
    std::vector<WindowPattern> windows;
    std::vector<WindowPattern> webviews;
    ResolvedPermissions out;

    CommandGrant grant(const Permission& p) {
        CommandGrant g{capability.context, windows, webviews, std::nullopt};
        if (p.allowed_scope || p.denied_scope) {
            // Scope ids are the count of scopes so far (0, 1, 2, ...), so each grant of a scoped
            // permission gets its own entry, even within one permission.
            const auto id = static_cast<std::uint64_t>(out.command_scopes.size());
            out.command_scopes.emplace(id, Scope{p.allowed_scope.value_or(std::vector<nlohmann::json>{}),
                                                 p.denied_scope.value_or(std::vector<nlohmann::json>{})});
            g.scope = id;
        }
        return g;
    }

    void apply(const Manifest& m, const Permission& p) {
        for (const auto& c : p.allowed_commands) out.allowed_commands[command_key(m.facility, c)].push_back(grant(p));
        for (const auto& c : p.denied_commands) out.denied_commands[command_key(m.facility, c)].push_back(grant(p));
    }
};

using Expansion = std::vector<std::pair<const Manifest*, const Permission*>>;

Result<> expand(const ManifestMap& manifests, std::string_view ref, int depth, Expansion& out) {
    // The depth limit stops set cycles; a chain deeper than eight levels is treated as one.
    if (depth > 8) return fail("permission sets refer to each other: " + std::string(ref));
    // Splits at the last colon, so "core:window:default" means manifest "core:window" and name
    // "default".
    const auto colon = ref.rfind(':');
    if (colon == std::string_view::npos) return fail("permission reference without a manifest: " + std::string(ref));
    const std::string key(ref.substr(0, colon));
    const std::string name(ref.substr(colon + 1));
    const auto manifest = manifests.find(key);
    if (manifest == manifests.end()) return fail("no permission manifest " + key);
    const Manifest& m = manifest->second;

    const PermissionSet* set = nullptr;
    // A set name is tried before a permission name, so a set hides a permission with the same
    // name.
    if (name == m.default_set.identifier) {
        set = &m.default_set;
    } else if (auto s = m.sets.find(name); s != m.sets.end()) {
        set = &s->second;
    }
    if (set != nullptr) {
        const std::string own_prefix = key + ':';
        for (const auto& member : set->members) {
            // A member without a colon belongs to the set's own manifest: "allow-version" in
            // "core:app" becomes "core:app:allow-version".
            const bool foreign = member.find(':') != std::string::npos;
            TRY(expand(manifests, foreign ? member : own_prefix + member, depth + 1, out));
        }
        return {};
    }
    const auto p = m.permissions.find(name);
    if (p == m.permissions.end()) return fail("no permission " + std::string(ref));
    out.emplace_back(&m, &p->second);
    return {};
}

bool admits(const CommandGrant& g, const Caller& caller) {
    // A local grant admits only local callers; a remote grant needs a non-local caller whose URL
    // matches its pattern.
    const bool origin_ok = g.context.kind == ExecutionContext::Kind::local
                               ? caller.local
                               : !caller.local && wildcard_match(g.context.url_pattern, caller.url);
    if (!origin_ok) return false;
    // Passing the origin test, any one matching window or webview pattern is enough.
    for (const auto& w : g.windows)
        if (w.matches(caller.window)) return true;
    for (const auto& w : g.webviews)
        if (w.matches(caller.webview)) return true;
    return false;
}

bool any_admits(const std::map<std::string, std::vector<CommandGrant>>& table, std::string_view key,
                const Caller& caller) {
    const auto it = table.find(std::string(key));
    if (it == table.end()) return false;
    for (const auto& g : it->second)
        if (admits(g, caller)) return true;
    return false;
}

}  // namespace

ManifestMap build_manifests() {
    ManifestMap map;
    // The core manifest holds only its default set, which points into the facility manifests.
    Manifest core;
    core.default_set.identifier = "default";
    for (auto member : manifests::CORE_DEFAULT_MEMBERS) core.default_set.members.emplace_back(member);
    map.emplace(manifests::CORE_KEY, std::move(core));
    for (const auto& table : manifests::FACILITIES) map.emplace(table.key, facility_manifest(table));
    return map;
}

Result<Expansion> expand_permission_reference(const ManifestMap& manifests, std::string_view reference) {
    Expansion out;
    TRY(expand(manifests, reference, 0, out));
    return out;
}

Result<WindowPattern> WindowPattern::parse(std::string_view text) {
    // Brackets, "?" and control characters are refused, leaving "*" as the only wildcard
    // `wildcard_match` knows.
    if (text.empty()) return fail("empty window pattern");
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == '[' || c == ']' || c == '?')
            return fail("unsupported character in window pattern: " + std::string(text));
    return WindowPattern(std::string(text));
}

bool WindowPattern::matches(std::string_view label) const { return wildcard_match(text_, label); }

Capability launcher_capability(std::span<const std::string_view> permissions) {
    // Grants to window "main" alone, in the local context, with no webview patterns.
    Capability c;
    c.windows.emplace_back(manifests::CAPABILITY_WINDOW);
    c.context.kind = ExecutionContext::Kind::local;
    for (auto p : permissions) c.permissions.emplace_back(p);
    return c;
}

Result<ResolvedPermissions> resolve_capability(const Capability& capability, const ManifestMap& manifests) {
    Resolver r{capability, {}, {}, {}};
    // All patterns are parsed before any reference is expanded, so a bad pattern fails without
    // partial grants; any failing reference fails the whole resolution.
    for (const auto& w : capability.windows) {
        r.windows.push_back(TRY(WindowPattern::parse(w)));
    }
    for (const auto& w : capability.webviews) {
        r.webviews.push_back(TRY(WindowPattern::parse(w)));
    }
    for (const auto& ref : capability.permissions) {
        for (const auto& [manifest, permission] : TRY(expand_permission_reference(manifests, ref)))
            r.apply(*manifest, *permission);
    }
    // With this false, `check` sends a local caller's keys without a facility separator straight
    // to the dispatcher.
    r.out.has_app_manifest = false;
    return std::move(r.out);
}

PermissionAuthority::PermissionAuthority(ManifestMap manifests, ResolvedPermissions resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

Decision PermissionAuthority::check(const Caller& caller, std::string_view key) const {
    // A key without the separator names no facility and is treated as a launcher command.
    const bool launcher_command = key.find(FACILITY_SEPARATOR) == std::string_view::npos;
    if (launcher_command && caller.local && !resolved_.has_app_manifest) return Decision::to_dispatcher;
    // A deny grant wins over any allow grant, and a key with no admitting grant is refused.
    if (any_admits(resolved_.denied_commands, key, caller)) return Decision::refused;
    if (any_admits(resolved_.allowed_commands, key, caller))
        return launcher_command ? Decision::to_dispatcher : Decision::allowed;
    return Decision::refused;
}

}  // namespace halvorn

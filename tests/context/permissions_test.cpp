/*
 * Checks the permission data the launcher is built with: the twelve built-in manifests, their
 * allow and deny pairs and default sets, the expansion of "core:default", the capability resolved
 * for the launcher's main window, and the answers `PermissionAuthority` gives for a caller and a
 * "facility|command" key. It also checks that `resolve_capability` refuses references that name
 * nothing.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "context/permissions.hpp"
#include "support/window_grants.hpp"

namespace halvorn {
namespace {

// Turns underscores into hyphens, so a command name such as "inner_size" can be compared with the
// "inner-size" part of a permission identifier.
std::string kebab(std::string s) {
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

// The expected size of one manifest: how many permissions it holds and how many members its
// default set names.
struct ManifestCase {
    std::string key;
    std::size_t permissions;
    std::size_t default_members;
};

// Listed in byte order of the keys, the order the map iterates, so the test can walk both side by
// side. The permission counts add up to 346.
const ManifestCase manifest_cases[] = {
    {"core", 0, 9},          {"core:app", 30, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
    {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
    {"core:webview", 36, 4}, {"core:window", 156, 28}, {"dialog", 10, 3},        {"shell", 10, 1},
};

TEST(Manifests, HoldTheTwelveKeysWithTheirCounts) {
    const auto manifests = build_manifests();
    ASSERT_EQ(manifests.size(), std::size(manifest_cases));
    std::size_t total = 0;
    auto it = manifests.begin();
    for (const auto& c : manifest_cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(it->first, c.key);  // byte order of the keys
        EXPECT_EQ(it->second.permissions.size(), c.permissions);
        EXPECT_EQ(it->second.default_set.identifier, "default");
        EXPECT_EQ(it->second.default_set.members.size(), c.default_members);
        EXPECT_TRUE(it->second.sets.empty());
        EXPECT_FALSE(it->second.global_scope_schema.has_value());
        total += it->second.permissions.size();
        ++it;
    }
    EXPECT_EQ(total, 346u);
    // The core manifest holds no permissions of its own; its default set only names the default
    // sets of nine other manifests, in this stored order.
    EXPECT_EQ(manifests.at("core").default_set.members,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// Every permission names one command in one list and nothing else; each command
// has its "allow-" and "deny-" pair; the dialog's ask and confirm pairs name the
// message box.
TEST(Manifests, EveryCommandHasOneAllowAndOneDenyPermission) {
    // Counts distinct commands over all manifests: 346 permissions make 173 allow and deny pairs,
    // and the dialog's ask, confirm and message pairs name one command, so 173 - 2 = 171.
    std::size_t commands = 0;
    for (const auto& [key, manifest] : build_manifests()) {
        SCOPED_TRACE(key);
        std::map<std::string, int> allowed, denied;
        for (const auto& [id, p] : manifest.permissions) {
            SCOPED_TRACE(id);
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.description || p.allowed_scope || p.denied_scope || p.platforms || p.version);
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-"));
            const auto& list = allow ? p.allowed_commands : p.denied_commands;
            ASSERT_EQ(list.size(), 1u);
            EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
            // Strips the prefix: 6 characters for "allow-", 5 for "deny-".
            const std::string name = id.substr(allow ? 6 : 5);
            if (key == "dialog" && (name == "ask" || name == "confirm"))
                EXPECT_EQ(list[0], "message");
            else
                EXPECT_EQ(kebab(list[0]), name);
            ++(allow ? allowed : denied)[list[0]];
        }
        // Every command with an allow permission must have a deny permission, and as many of them.
        EXPECT_EQ(allowed, denied);
        for (const auto& [command, count] : allowed)
            EXPECT_EQ(count, key == "dialog" && command == "message" ? 3 : 1) << command;
        commands += allowed.size();
    }
    EXPECT_EQ(commands, 171u);
}

// Core is skipped because its members refer to other manifests' sets rather than to its own
// permissions.
TEST(Manifests, DefaultSetsNameOnlyTheirOwnAllowPermissionsInStoredOrder) {
    const auto manifests = build_manifests();
    for (const auto& [key, manifest] : manifests) {
        if (key == "core") continue;
        SCOPED_TRACE(key);
        for (const auto& member : manifest.default_set.members) {
            EXPECT_TRUE(member.starts_with("allow-")) << member;
            EXPECT_TRUE(manifest.permissions.contains(member)) << member;
        }
    }
    // Subscribing comes before emitting, against the byte order.
    EXPECT_EQ(manifests.at("core:event").default_set.members,
              (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(manifests.at("dialog").default_set.members,
              (std::vector<std::string>{"allow-message", "allow-save", "allow-open"}));
    EXPECT_EQ(manifests.at("shell").default_set.members, (std::vector<std::string>{"allow-open"}));
}

TEST(Manifests, TheCoreDefaultSetExpandsToNinetyTwoAllowPermissions) {
    const auto manifests = build_manifests();
    // Expansion follows each named set into its manifest and returns pairs of a manifest pointer
    // and a permission pointer. The nine default sets sum to 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28
    // = 92.
    const auto reached = expand_permission_reference(manifests, "core:default");
    ASSERT_TRUE(reached.has_value()) << reached.error();
    std::map<std::string, std::size_t> per_manifest;
    for (const auto& [manifest, permission] : *reached) {
        EXPECT_TRUE(permission->identifier.starts_with("allow-")) << permission->identifier;
        EXPECT_EQ(permission->allowed_commands.size(), 1u);
        // The manifest is identified by address, so the pointers in `reached` point into the
        // `manifests` map above, which must outlive them.
        for (const auto& [key, m] : manifests)
            if (&m == manifest) ++per_manifest[key];
    }
    EXPECT_EQ(reached->size(), 92u);
    EXPECT_EQ(per_manifest, (std::map<std::string, std::size_t>{{"core:app", 8},
                                                                {"core:event", 4},
                                                                {"core:image", 5},
                                                                {"core:menu", 22},
                                                                {"core:path", 8},
                                                                {"core:resources", 1},
                                                                {"core:tray", 12},
                                                                {"core:webview", 4},
                                                                {"core:window", 28}}));
    // The expansion keeps the stored order: the path facility's set comes first.
    EXPECT_EQ(reached->front().second->identifier, "allow-resolve-directory");
}

// Each granted key has exactly one grant: a local context, window "main", no web views and no
// scope. The window facility has 30 commands, two more than core:window's default set of 28.
TEST(ResolvedTable, GrantsNinetySixLocalCommandsToWindowMainOnly) {
    const auto resolved = resolve_capability(launcher_capability(test::WINDOW_GRANTS), build_manifests());
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->allowed_commands.size(), 96u);
    EXPECT_TRUE(resolved->denied_commands.empty());
    EXPECT_TRUE(resolved->command_scopes.empty());
    EXPECT_TRUE(resolved->global_scopes.empty());
    EXPECT_FALSE(resolved->has_app_manifest);

    std::map<std::string, std::size_t> per_facility;
    for (const auto& [key, grants] : resolved->allowed_commands) {
        SCOPED_TRACE(key);
        ASSERT_EQ(grants.size(), 1u);
        const auto& g = grants[0];
        EXPECT_EQ(g.context.kind, ExecutionContext::Kind::local);
        ASSERT_EQ(g.windows.size(), 1u);
        EXPECT_EQ(g.windows[0].text(), "main");
        EXPECT_TRUE(g.webviews.empty());
        EXPECT_FALSE(g.scope.has_value());
        const auto bar = key.find('|');
        // Granted keys take the form "facility|command", and the facility is the part before the
        // bar.
        ASSERT_NE(bar, std::string::npos);
        ++per_facility[key.substr(0, bar)];
    }
    EXPECT_EQ(per_facility, (std::map<std::string, std::size_t>{{"app", 8},
                                                                {"dialog", 1},
                                                                {"event", 4},
                                                                {"image", 5},
                                                                {"menu", 22},
                                                                {"opener", 1},
                                                                {"path", 8},
                                                                {"resources", 1},
                                                                {"tray", 12},
                                                                {"webview", 4},
                                                                {"window", 30}}));
}

struct DecisionCase {
    std::string_view what;
    Caller caller;
    std::string_view key;
    Decision expected;
};

// The fields, as these tests use them, are the window label, the web-view label, whether the page
// is local, and its address.
const Caller page{"main", "main", true, "app://localhost/index.html"};
const Caller other_window{"settings", "settings", true, "app://localhost/index.html"};
const Caller remote{"main", "main", false, "https://example.com/"};

// A key without a bar is a launcher command and goes to the dispatcher for the local main page,
// even when no such command exists. A key with a bar needs a grant for its exact facility and
// command. A remote page is refused for both kinds.
TEST(PermissionAuthority, DecidesByCallerAndKey) {
    const auto manifests = build_manifests();
    auto resolved = resolve_capability(launcher_capability(test::WINDOW_GRANTS), manifests);
    ASSERT_TRUE(resolved.has_value());
    const PermissionAuthority authority(manifests, std::move(*resolved));
    const DecisionCase cases[] = {
        {"launcher command", page, "get_config", Decision::to_dispatcher},
        {"unknown launcher name still goes to the dispatcher", page, "no_such", Decision::to_dispatcher},
        {"minimize", page, "window|minimize", Decision::allowed},
        {"close", page, "window|close", Decision::allowed},
        {"listen", page, "event|listen", Decision::allowed},
        {"unlisten", page, "event|unlisten", Decision::allowed},
        {"message box", page, "dialog|message", Decision::allowed},
        {"open link", page, "opener|open", Decision::allowed},
        {"a query", page, "window|inner_size", Decision::allowed},
        {"hide", page, "window|hide", Decision::refused},
        {"show", page, "window|show", Decision::refused},
        {"move", page, "window|set_position", Decision::refused},
        {"resize", page, "window|set_size", Decision::refused},
        {"drag", page, "window|start_dragging", Decision::refused},
        {"new window", page, "window|create", Decision::refused},
        {"new web view", page, "webview|create_webview", Decision::refused},
        {"save picker", page, "dialog|save", Decision::refused},
        {"open picker", page, "dialog|open", Decision::refused},
        {"run a program", page, "opener|execute", Decision::refused},
        {"spawn a program", page, "opener|spawn", Decision::refused},
        {"end a program", page, "opener|kill", Decision::refused},
        {"show the application", page, "app|show", Decision::refused},
        {"unknown facility", page, "bogus|open", Decision::refused},
        {"manifest key is not the facility", page, "shell|open", Decision::refused},
        {"empty command", page, "window|", Decision::refused},
        {"other window, facility command", other_window, "window|minimize", Decision::refused},
        {"remote page, launcher command", remote, "get_config", Decision::refused},
        {"remote page, facility command", remote, "window|minimize", Decision::refused},
    };
    for (const auto& c : cases) EXPECT_EQ(authority.check(c.caller, c.key), c.expected) << c.what;
}

TEST(PermissionAuthority, HonoursPatternsRemoteContextsAndDenials) {
    const auto manifests = build_manifests();
    // A capability granted to windows matching "set*" or the web view "panel", only for remote
    // pages whose address matches the pattern. It allows close and hide but also denies hide.
    Capability wide;
    wide.windows = {"set*"};
    wide.webviews = {"panel"};
    wide.context = {ExecutionContext::Kind::remote, "https://*.example.com/*"};
    wide.permissions = {"core:window:allow-close", "core:window:allow-hide", "core:window:deny-hide"};
    auto resolved = resolve_capability(wide, manifests);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    const PermissionAuthority authority(manifests, std::move(*resolved));
    const Caller site{"settings", "x", false, "https://www.example.com/page"};
    const DecisionCase cases[] = {
        {"window pattern and address match", site, "window|close", Decision::allowed},
        {"a denial goes before a grant", site, "window|hide", Decision::refused},
        {"web-view label matches",
         {"main", "panel", false, "https://a.example.com/"},
         "window|close",
         Decision::allowed},
        {"neither label matches", {"main", "x", false, "https://a.example.com/"}, "window|close", Decision::refused},
        {"address outside the pattern",
         {"settings", "x", false, "https://example.org/"},
         "window|close",
         Decision::refused},
        {"a remote grant does not admit the local page",
         {"settings", "x", true, ""},
         "window|close",
         Decision::refused},
    };
    for (const auto& c : cases) EXPECT_EQ(authority.check(c.caller, c.key), c.expected) << c.what;
}

// Each reference names nothing: an unknown permission, an unknown manifest key, a set name with no
// key, a missing set, or an empty window label. Any one of them makes the whole resolution fail.
TEST(ResolveCapability, RefusesReferencesThatNameNothing) {
    const auto manifests = build_manifests();
    struct Case {
        std::vector<std::string> windows;
        std::string permission;
    } cases[] = {
        {{"main"}, "core:window:allow-fly"},   {{"main"}, "nosuch:default"}, {{"main"}, "default"},
        {{"main"}, "core:window:missing-set"}, {{""}, "core:default"},
    };
    for (const auto& c : cases) {
        Capability cap;
        cap.windows = c.windows;
        cap.permissions = {c.permission};
        EXPECT_FALSE(resolve_capability(cap, manifests).has_value()) << c.permission;
    }
}

}  // namespace
}  // namespace halvorn

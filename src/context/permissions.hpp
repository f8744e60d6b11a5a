#pragma once
// Permission data of the shell's own commands: the facility manifests, the
// resolved table of the window's capability, and the authority the shell asks
// on every call from the page.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace halvorn {

// A facility command is invoked as "<facility>|<command>" (e.g.
// "window|minimize"); a name without "|" is one of the launcher's own commands.
inline constexpr char FACILITY_SEPARATOR = '|';
std::string command_key(std::string_view facility, std::string_view command);

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<nlohmann::json>> allowed_scope;
    std::optional<std::vector<nlohmann::json>> denied_scope;
    std::optional<std::vector<std::string>> platforms;
    std::optional<std::uint64_t> version;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Permission identifiers of the same manifest, or "<manifest key>:<set>".
    std::vector<std::string> members;
};

struct Manifest {
    // The facility part of this manifest's command keys ("window" for
    // "core:window"); empty for "core", which has no commands.
    std::string facility;
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed "core", "core:app", ..., "dialog", "shell".
using ManifestMap = std::map<std::string, Manifest>;

ManifestMap build_manifests();

// The permissions a reference stands for: "<manifest key>:<permission>" is that
// permission, "<manifest key>:<set>" every permission the set names, in turn
// (sets may name other manifests' sets). Fails on a reference that names nothing.
Result<std::vector<std::pair<const Manifest*, const Permission*>>> expand_permission_reference(
    const ManifestMap& manifests, std::string_view reference);

struct ExecutionContext {
    enum class Kind : std::uint8_t { local, remote };
    Kind kind = Kind::local;
    // For a remote context: wildcard pattern of the page addresses admitted.
    std::string url_pattern;
    friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

// A validated wildcard pattern: "*" stands for any run of characters.
class WindowPattern {
public:
    static Result<WindowPattern> parse(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    explicit WindowPattern(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

struct CommandGrant {
    ExecutionContext context;
    std::vector<WindowPattern> windows;
    std::vector<WindowPattern> webviews;
    std::optional<std::uint64_t> scope;
};

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct ResolvedPermissions {
    std::map<std::string, std::vector<CommandGrant>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>> denied_commands;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;
    // The launcher's own commands have no manifest, so the page calls them
    // without consulting the table.
    bool has_app_manifest = false;
};

// What a window is granted: permission references such as "core:default" or
// "core:window:allow-close", for windows and web views matching the patterns.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    ExecutionContext context;
    std::vector<std::string> permissions;
};

// The one capability of the window `main`, local, granting `permissions`
// (references such as "core:default"): those the shell's facility rows name.
Capability launcher_capability(std::span<const std::string_view> permissions);

// Fails on a reference to a missing manifest, set or permission, or a window
// pattern that does not parse.
Result<ResolvedPermissions> resolve_capability(const Capability& capability, const ManifestMap& manifests);

// Who is calling: the labels of the calling window and web view, and whether the
// page is the app's own (local) or some address.
struct Caller {
    std::string_view window;
    std::string_view webview;
    bool local = true;
    std::string_view url;
};

enum class Decision : std::uint8_t {
    // One of the launcher's own commands from the local page: to the dispatcher.
    to_dispatcher,
    allowed,
    refused,
};

class PermissionAuthority {
public:
    PermissionAuthority(ManifestMap manifests, ResolvedPermissions resolved);

    Decision check(const Caller& caller, std::string_view command_key) const;

    const ManifestMap& manifests() const { return manifests_; }
    const ResolvedPermissions& resolved() const { return resolved_; }

private:
    ManifestMap manifests_;
    ResolvedPermissions resolved_;
};

}  // namespace halvorn

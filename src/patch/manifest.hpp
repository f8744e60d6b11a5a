#pragma once
// The patch server's manifest, and the rule that places a relative path from
// the server or the page inside a folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

struct ManifestEntry {
    std::string file;        // relative path, parts separated by "/" or "\"
    std::uint64_t size = 0;  // expected length in bytes

    bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
    std::vector<ManifestEntry> files;  // in the server's order, duplicates kept
};

// The body as one JSON value, read as a stream that keeps only the entries,
// or the reader's description of the fault (containers nested deeper than
// MAX_JSON_DEPTH are one). Entries as they stand; anything
// that is not an object with a `files` array gives no entries, and an
// unusable key gives its default. After the value only JSON white space may
// follow (a NUL byte included, anything else fails).
Result<Manifest> parse_manifest(std::string_view body);

// Fetches `/manifest.json` from the patch server and reads it. The error is
// the page's message: "Could not reach update server: {}" or
// "Manifest parse error: {}".
Result<Manifest> fetch_manifest(const AppHandle& app);

// The full path of `relative` inside `folder`, or nothing when the text could
// reach outside it or name something other than a plain file path: a root, a
// drive, an empty, "." or ".." part, or a part holding NUL, a control
// character or ":".
std::optional<fs::path> join_relative_path(const fs::path& folder, std::string_view relative);

}  // namespace halvorn

#pragma once
// The page's six files, stored inside the program as Brotli streams and served to
// the window from memory. The table itself is generated at build time from ui/.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

using Bytes = std::vector<std::uint8_t>;

struct PageAsset {
    // Below the page's root, with a leading "/"; compared byte for byte.
    std::string_view path;
    // One complete Brotli stream that decodes to the file.
    std::span<const std::uint8_t> data;
    // Recognised from the file's content when it was embedded, else from the
    // extension ("image/jpeg", "text/html", ...), without parameters.
    std::string_view media_type;
};

enum class HashKind : std::uint8_t { script, style };

struct ScriptHash {
    HashKind kind;
    // "'sha256-" + 44 characters of Base64 + "'".
    std::string_view text;
};

// A file ready to be sent: the table path it was found under.
struct ServedAsset {
    std::string path;
    Bytes bytes;
    std::string_view media_type;
};

class AssetProvider {
public:
    AssetProvider(std::span<const PageAsset> table, std::span<const ScriptHash> global_hashes);

    // The table generated from ui/.
    static AssetProvider embedded();

    // The shell may call this before serving; there is nothing to prepare.
    void prepare() const {}

    // A freshly decoded copy of the file at exactly `path`; nothing when no
    // entry has that path or its stream does not decode.
    std::optional<Bytes> get(std::string_view path) const;

    // Every entry with its stored bytes, in stored order.
    std::span<const PageAsset> entries() const { return table_; }

    // The global hashes plus the page's own (no page has any).
    std::vector<ScriptHash> hashes(std::string_view page_path) const;

    const PageAsset* find(std::string_view path) const;

    // Applies `serve_path` to a requested path and decodes the file it names.
    std::optional<ServedAsset> serve(std::string_view requested_path) const;

private:
    std::span<const PageAsset> table_;
    std::span<const ScriptHash> global_hashes_;
};

// Which table path answers a request: a trailing "/" is dropped and the root
// stands for the start page; a path not in the table is tried with ".html",
// then with "/index.html" appended; last the start page "/index.html".
std::string serve_path(std::string_view requested_path, const std::function<bool(std::string_view)>& in_table);

// Decodes one complete Brotli stream; nothing when it is truncated or broken.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace halvorn

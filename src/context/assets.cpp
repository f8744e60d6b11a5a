/*
 * Serves the page from a table of Brotli-compressed files held in memory. `find` scans the table
 * for an exact path, and `serve` first maps a request to a table path through `serve_path`. It
 * then decodes the file with `brotli_decode`, so every call yields a fresh decoded copy. The
 * script hashes come from the global list whatever page is named.
 */
#include "context/assets.hpp"

#include <brotli/decode.h>

#include "context/embedded.hpp"

namespace halvorn {

AssetProvider::AssetProvider(std::span<const PageAsset> table, std::span<const ScriptHash> global_hashes)
    : table_(table), global_hashes_(global_hashes) {}

AssetProvider AssetProvider::embedded() { return AssetProvider(embedded::page_assets(), embedded::global_hashes()); }

const PageAsset* AssetProvider::find(std::string_view path) const {
    // A linear scan, so when two entries share a path the first one wins.
    for (const auto& asset : table_)
        if (asset.path == path) return &asset;
    return nullptr;
}

std::optional<Bytes> AssetProvider::get(std::string_view path) const {
    const PageAsset* asset = find(path);
    if (asset == nullptr) return std::nullopt;
    return brotli_decode(asset->data);
}

std::vector<ScriptHash> AssetProvider::hashes(std::string_view) const {
    return {global_hashes_.begin(), global_hashes_.end()};
}

std::optional<ServedAsset> AssetProvider::serve(std::string_view requested_path) const {
    // The same table lookup is passed in as the test, so the chosen path normally exists; only a
    // table without "/index.html" leaves `find` empty.
    std::string path = serve_path(requested_path, [this](std::string_view p) { return find(p) != nullptr; });
    const PageAsset* asset = find(path);
    if (asset == nullptr) return std::nullopt;
    auto bytes = brotli_decode(asset->data);
    if (!bytes) return std::nullopt;
    return ServedAsset{std::move(path), std::move(*bytes), asset->media_type};
}

std::string serve_path(std::string_view requested_path, const std::function<bool(std::string_view)>& in_table) {
    constexpr std::string_view START_PAGE = "/index.html";
    std::string_view path = requested_path;
    // Only one trailing slash is dropped; "/docs/" becomes "/docs" and is tried as "/docs",
    // "/docs.html", then "/docs/index.html".
    if (path.ends_with('/')) path.remove_suffix(1);
    if (path.empty()) return std::string(START_PAGE);
    // The empty suffix comes first, so an exact match beats the ".html" and "/index.html" forms.
    for (std::string_view suffix : {"", ".html", "/index.html"}) {
        std::string candidate = std::string(path) + std::string(suffix);
        if (in_table(candidate)) return candidate;
    }
    return std::string(START_PAGE);
}

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    // Start with the stored size and grow as the stream demands.
    Bytes out(stream.size() < 64 ? 64 : stream.size());
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t written = 0;
    BrotliDecoderResult result;
    for (;;) {
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Bytes written so far are recomputed from what the decoder left unused in the whole
        // buffer.
        written = out.size() - available_out;
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        // Doubling the buffer keeps the number of retries logarithmic; a 100-byte stream that
        // expands to 1000 bytes grows 100, 200, 400, 800, 1600.
        out.resize(out.size() * 2);
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the last meta-block are a broken stream as well.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    // Shrinks the buffer to the decoded length and drops the unused growth space.
    out.resize(written);
    return out;
}

}  // namespace halvorn

#include "patch/manifest.hpp"

#include "patch/http.hpp"
#include "settings/names.hpp"

namespace halvorn {
namespace {

ManifestEntry read_entry(const Json& element) {
    ManifestEntry entry;
    if (!element.is_object()) return entry;
    if (auto file = element.find("file"); file != element.end() && file->is_string())
        entry.file = file->get<std::string>();
    // Only an unsigned integer counts; the reader gives fractions, exponents
    // and out-of-range numbers as floats, and negatives as signed.
    if (auto size = element.find("size"); size != element.end() && size->is_number_unsigned())
        entry.size = size->get<std::uint64_t>();
    return entry;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Manifest read_manifest(const Json& document) {
    Manifest manifest;
    if (!document.is_object()) return manifest;
    auto files = document.find("files");
    if (files == document.end() || !files->is_array()) return manifest;
    manifest.files.reserve(files->size());
    for (const auto& element : *files) manifest.files.push_back(read_entry(element));
    return manifest;
}

Result<Manifest> parse_manifest(std::string_view body) {
    try {
        return read_manifest(Json::parse(body));
    } catch (const Json::exception& error) {
        // Drop the library's "[json.exception.parse_error.101] " tag.
        std::string_view text = error.what();
        if (auto tag_end = text.find("] "); !text.empty() && text.front() == '[' && tag_end != std::string_view::npos)
            text.remove_prefix(tag_end + 2);
        return fail(std::string(text));
    }
}

Result<Manifest> fetch_manifest(const AppHandle& app) {
    auto body = http_get(patch_url(app.endpoint, "/manifest.json"), app.endpoint.manifest_timeout,
                         app.endpoint.connect_timeout);
    if (!body) return fail("Could not reach update server: " + body.error());
    auto manifest = parse_manifest(*body);
    if (!manifest) return fail("Manifest parse error: " + manifest.error());
    return manifest;
}

std::optional<fs::path> join_relative_path(const fs::path& folder, std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return std::nullopt;
    if (relative.size() >= 2 && is_ascii_letter(relative[0]) && relative[1] == ':') return std::nullopt;
    fs::path full = folder;
    std::size_t start = 0;
    while (true) {
        std::size_t end = relative.find_first_of("/\\", start);
        std::string_view part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Each part must be one plain name: no empty, "." or ".." part, and
        // nothing a file system could read as a drive, stream or control.
        if (!is_plain_name(part)) return std::nullopt;
        full /= fs::path(std::string(part));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return full;
}

}  // namespace halvorn

// Build-time tool: embeds the page's files, the injected scripts and the window
// icon into one generated C++ source file.
//
//   embed_assets <out.cpp> <ui dir> <window icon .rgba> <script>x3 -- <page>...
//
// A page is a path under the ui dir, or `<path>=<file>`: the file served under
// <path> is then <file> (relative to the ui dir, or absolute), such as the page
// script the build bundled into its own folder.
// Each page file becomes one Brotli stream with a 22-bit window: text is
// compressed, already compressed images are stored as they are. Every stream is
// decoded again and compared with the file before anything is written. The
// media type is recognised from the content where it shows one, else taken from
// the extension. The global script hash is the CSP hash of the start page's
// inline script; a page without one gets the hash of the link-opening script,
// which admits nothing the page could not run anyway.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// The CSP hash of a script: "'sha256-" and the Base64 of its SHA-256 digest.
std::string csp_hash(const Bytes& script) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, script.data(), static_cast<gssize>(script.size()));
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest.data(), length);
    std::string out = "'sha256-" + std::string(encoded) + "'";
    g_free(encoded);
    return out;
}

// The texts of the <script> elements without a src attribute.
std::vector<Bytes> inline_scripts(const Bytes& html) {
    std::string lower(html.begin(), html.end());
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
    }
    std::vector<Bytes> out;
    for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1)) {
        const auto tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) break;
        const std::string tag = lower.substr(at, tag_end - at);
        const auto close = lower.find("</script", tag_end);
        if (close == std::string::npos) break;
        if (tag.find(" src=") != std::string::npos || tag.find(" src ") != std::string::npos) continue;
        const auto text = std::span(html).subspan(tag_end + 1, close - tag_end - 1);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

// --- media types ---------------------------------------------------------

bool starts_with(const Bytes& data, std::initializer_list<int> prefix) {
    if (data.size() < prefix.size()) return false;
    std::size_t i = 0;
    for (int b : prefix)
        if (b >= 0 && data[i++] != b)
            return false;
        else if (b < 0)
            ++i;
    return true;
}

std::string sniff_media_type(const Bytes& data, const std::string& path) {
    if (starts_with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
    if (starts_with(data, {0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts_with(data, {'G', 'I', 'F', '8'})) return "image/gif";
    if (starts_with(data, {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'E', 'B', 'P'})) return "image/webp";
    if (starts_with(data, {0, 0, 1, 0})) return "image/x-icon";
    std::size_t i = 0;
    if (starts_with(data, {0xEF, 0xBB, 0xBF})) i = 3;
    while (i < data.size() && std::isspace(data[i])) ++i;
    const auto start = std::span(data).subspan(i, std::min<std::size_t>(data.size() - i, 14));
    std::string head(start.begin(), start.end());
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
    const std::string ext = fs::path(path).extension().string();
    if (ext == ".html" || ext == ".htm") return "text/html";
    if (ext == ".js" || ext == ".mjs") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".json") return "application/json";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    return "application/octet-stream";
}

// --- Brotli streams --------------------------------------------------------

class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1) out_.back() |= static_cast<std::uint8_t>(1u << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    void align() { used_ = 0; }
    void bytes(const std::uint8_t* p, std::size_t n) {
        align();
        out_.insert(out_.end(), p, p + n);
    }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
    int used_ = 0;
};

// A 22-bit-window stream of uncompressed meta-blocks and an empty last one: the
// images are compressed already, and this way serving them costs only a copy.
Bytes stored_stream(const Bytes& data) {
    BitWriter w;
    w.bits(1, 1);  // window bits: 17 + 5
    w.bits(5, 3);
    constexpr std::size_t max_block = std::size_t{1} << 24;
    for (std::size_t at = 0; at < data.size(); at += max_block) {
        const std::size_t len = std::min(max_block, data.size() - at);
        const std::uint32_t field = static_cast<std::uint32_t>(len - 1);
        const int nibbles = field < (1u << 16) ? 4 : field < (1u << 20) ? 5 : 6;
        w.bits(0, 1);                // not the last meta-block
        w.bits(nibbles - 4, 2);      // MNIBBLES
        w.bits(field, nibbles * 4);  // MLEN - 1
        w.bits(1, 1);                // uncompressed
        w.bytes(data.data() + at, len);
    }
    w.bits(1, 1);  // last
    w.bits(1, 1);  // and empty
    return w.take();
}

std::optional<Bytes> compressed_stream(const Bytes& data, bool text) {
    Bytes out(BrotliEncoderMaxCompressedSize(data.size()) + 1024);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                               data.data(), &size, out.data()))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<Bytes> decode(const Bytes& stream, std::size_t expected) {
    Bytes out(expected + 1);
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    out.resize(size);
    return out;
}

// --- output ----------------------------------------------------------------

void write_array(std::ostream& out, const std::string& name, const Bytes& data) {
    out << "alignas(16) const std::uint8_t " << name << "[" << std::max<std::size_t>(data.size(), 1) << "] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 32 == 0) out << "\n";
        out << unsigned(data[i]) << ',';
    }
    out << "};\n";
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int fail(const std::string& message) {
    std::cerr << "embed_assets: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 7 || args[6] != "--")
        return fail("usage: embed_assets <out.cpp> <ui dir> <icon.rgba> <script> <script> <script> -- <path>...");
    const fs::path out_path = args[0], ui_dir = args[1];
    const std::vector<std::string> pages(args.begin() + 7, args.end());

    auto icon = read_file(args[2]);
    if (!icon) return fail("cannot read " + args[2]);
    if (icon->size() != std::size_t{32} * 32 * 4) return fail(args[2] + " is not 32x32 RGBA (4096 bytes)");

    std::vector<Bytes> scripts;
    for (int i = 3; i < 6; ++i) {
        auto s = read_file(args[i]);
        if (!s) return fail("cannot read " + args[i]);
        scripts.push_back(std::move(*s));
    }

    std::ostringstream out;
    out << "// Generated by tools/embed_assets.cpp from ui/, the bundled page script and src/context/scripts/; do "
           "not edit.\n"
           "#include \"context/embedded.hpp\"\n\nnamespace halvorn::embedded {\nnamespace {\n\n";

    std::optional<std::string> hash;
    std::vector<std::pair<std::string, std::string>> entries;  // path, media type
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto from = pages[i].find('=');
        const std::string page = pages[i].substr(0, from);
        const fs::path source = ui_dir / (from == std::string::npos ? page : pages[i].substr(from + 1));
        const std::optional<Bytes> data = read_file(source);
        if (!data) return fail("cannot read " + source.string());
        const std::string path = "/" + page;
        const std::string media = sniff_media_type(*data, path);
        const bool stored =
            media == "image/png" || media == "image/jpeg" || media == "image/gif" || media == "image/webp";
        const bool text = media.starts_with("text/") || media == "application/json" || media == "image/svg+xml";
        auto stream = stored ? std::optional<Bytes>(stored_stream(*data)) : compressed_stream(*data, text);
        if (!stream) return fail("cannot compress " + page);
        auto check = decode(*stream, data->size());
        if (!check || *check != *data) return fail("the stream of " + page + " does not decode to the file");
        if (path == "/index.html") {
            // The policy carries one script hash, so the start page may hold one inline script.
            const auto inline_code = inline_scripts(*data);
            if (inline_code.size() > 1)
                return fail(page + " holds " + std::to_string(inline_code.size()) +
                            " inline scripts; the policy admits one");
            if (!inline_code.empty()) hash = csp_hash(inline_code[0]);
        }
        write_array(out, "asset_" + std::to_string(i), *stream);
        entries.emplace_back(path, media);
    }
    if (!hash) hash = csp_hash(scripts[2]);

    for (std::size_t i = 0; i < scripts.size(); ++i) write_array(out, "script_" + std::to_string(i), scripts[i]);
    write_array(out, "icon", *icon);

    out << "\nconst PageAsset table[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out << "    {" << cpp_string(entries[i].first) << ", asset_" << i << ", " << cpp_string(entries[i].second)
            << "},\n";
    out << "};\n\nconst ScriptHash hashes[] = {{HashKind::script, " << cpp_string(*hash) << "}};\n\n"
        << "}  // namespace\n\n"
        << "std::span<const PageAsset> page_assets() { return table; }\n"
        << "std::span<const ScriptHash> global_hashes() { return hashes; }\n"
        << "std::array<std::string_view, 3> injected_scripts() {\n    return {";
    for (std::size_t i = 0; i < scripts.size(); ++i)
        out << (i ? ", " : "") << "std::string_view(reinterpret_cast<const char*>(script_" << i << "), "
            << scripts[i].size() << ")";
    out << "};\n}\n"
        << "std::span<const std::uint8_t, WINDOW_ICON_BYTES> window_icon() {\n"
        << "    return std::span<const std::uint8_t, WINDOW_ICON_BYTES>(icon, WINDOW_ICON_BYTES);\n}\n\n"
        << "}  // namespace halvorn::embedded\n";

    // Write beside the target and rename, so a failed run leaves no torn source.
    const fs::path temp = out_path.string() + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) return fail("cannot write " + temp.string());
    }
    std::error_code ec;
    fs::rename(temp, out_path, ec);
    if (ec) return fail("cannot replace " + out_path.string() + ": " + ec.message());
    return 0;
}

/*
 * Checks the embedded page assets against their sources in the ui folder: the stored order and
 * content-sniffed media types, compressed text beside stored images, the image headers, exact-path
 * lookup, the single script hash every page gets, decoding that fails on damaged streams, and how
 * `serve_path` falls back for an address it cannot find. `read_source` gives the expected bytes of
 * each file; for the page script, it rebuilds the file from its list of parts.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "context/assets.hpp"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
// `HALVORN_SOURCE_DIR` is a macro the test build defines, naming the root of the source tree.
const fs::path source_dir = HALVORN_SOURCE_DIR;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A page file's source; the page script is the files of its list, joined in
// order, each ending in a line break.
Bytes read_source(const std::string& relative) {
    // Only "ui/renderer.js" is assembled: every other path is read as it stands.
    if (relative != "ui/renderer.js") return read_file(source_dir / relative);
    const fs::path dir = source_dir / "ui" / "renderer";
    std::ifstream list(dir / "order.txt");
    Bytes out;
    for (std::string name; std::getline(list, name);) {
        // Blank lines and lines starting with '#' in order.txt name no file.
        if (name.empty() || name.starts_with('#')) continue;
        const Bytes part = read_file(dir / name);
        EXPECT_FALSE(part.empty()) << name;
        out.insert(out.end(), part.begin(), part.end());
        // Parts "a" and "b\n" join to "a\nb\n": a line break is added only where a part lacks one,
        // and an empty part also gets one after the failed check above.
        if (part.empty() || part.back() != '\n') out.push_back('\n');
    }
    return out;
}

struct EmbeddedCase {
    std::string_view path;
    std::string_view media_type;
};

// Listed in the order that `entries()` must return them; the first test compares position by
// position.
const EmbeddedCase embedded_cases[] = {
    {"/index.html", "text/html"},
    {"/renderer.js", "text/javascript"},
    {"/assets/icon.ico", "image/x-icon"},
    {"/style.css", "text/css"},
    // A JPEG under a ".png" name: the content decides.
    {"/assets/background.png", "image/jpeg"},
    {"/assets/logo-transparent.png", "image/png"},
};

TEST(EmbeddedAssets, EachPathDecodesToItsFileInStoredOrderWithTheSniffedMediaType) {
    const auto provider = AssetProvider::embedded();
    const auto entries = provider.entries();
    // Any extra or missing asset fails here, before the per-entry checks.
    ASSERT_EQ(entries.size(), std::size(embedded_cases));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& c = embedded_cases[i];
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(entries[i].path, c.path);
        EXPECT_EQ(entries[i].media_type, c.media_type);
        const Bytes file = read_source("ui" + std::string(c.path));
        ASSERT_FALSE(file.empty());
        const auto decoded = provider.get(c.path);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, file);
    }
}

TEST(EmbeddedAssets, ImagesAreStoredUncompressedAndTextIsCompressed) {
    const auto provider = AssetProvider::embedded();
    for (const auto& entry : provider.entries()) {
        SCOPED_TRACE(std::string(entry.path));
        const Bytes file = read_source("ui" + std::string(entry.path));
        // Only PNG and JPEG count as images here; the icon is checked with the text files and must
        // shrink too.
        const bool image = entry.media_type == "image/png" || entry.media_type == "image/jpeg";
        if (image) {
            // Stream header and one stored meta-block header, the file, an empty last block.
            EXPECT_LE(entry.data.size(), file.size() + 5);
            EXPECT_GE(entry.data.size(), file.size() + 4);
        } else {
            // Compressed text must be strictly smaller than its source, so a file stored without
            // compression would fail.
            EXPECT_LT(entry.data.size(), file.size());
        }
    }
    const auto background = provider.get("/assets/background.png");
    const auto logo = provider.get("/assets/logo-transparent.png");
    ASSERT_TRUE(background && logo);
    // FF D8 FF E0 is the JPEG start-of-image marker followed by an APP0 marker, and the eight
    // bytes below are the PNG signature; each confirms the decoded data is the image it claims to
    // be.
    EXPECT_EQ(Bytes(background->begin(), background->begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_EQ(Bytes(logo->begin(), logo->begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
}

TEST(EmbeddedAssets, ImagesHaveTheirSizesAndKinds) {
    const auto provider = AssetProvider::embedded();
    const Bytes logo = *provider.get("/assets/logo-transparent.png");
    // Reads four bytes at `at` as a big-endian unsigned number, the byte order PNG uses.
    auto be32 = [](const Bytes& b, std::size_t at) {
        return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
               b[at + 3];
    };
    // In a PNG, the IHDR chunk's width and height sit at offsets 16 and 20, the bit depth at 24
    // and the colour type at 25, and colour type 6 means RGBA.
    EXPECT_EQ(be32(logo, 16), 1024u);
    EXPECT_EQ(be32(logo, 20), 1024u);
    EXPECT_EQ(logo[24], 8);  // bits per channel
    EXPECT_EQ(logo[25], 6);  // RGBA

    // Baseline frame header of the background: 8 bits, 700 rows, 1500 columns, 3 components.
    const Bytes jpeg = *provider.get("/assets/background.png");
    // Walks the JPEG segments from offset 2, just past the start marker. Each segment starts with
    // 0xFF and a marker byte, then a two-byte length that counts itself but not the marker. An
    // APP0 segment at offset 2 with length 16 therefore puts the next one at 2 + 2 + 16 = 20.
    std::size_t at = 2;
    bool found = false;
    // The walk stops at the first byte that is not 0xFF, or when fewer than five bytes are left,
    // so a missing frame header ends the loop with `found` still false.
    while (at + 4 < jpeg.size() && jpeg[at] == 0xFF) {
        const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
        // 0xC0 marks a baseline frame header: precision, then height and width as two-byte
        // numbers, then the component count.
        if (jpeg[at + 1] == 0xC0) {
            EXPECT_EQ(jpeg[at + 4], 8);
            EXPECT_EQ((jpeg[at + 5] << 8) | jpeg[at + 6], 700);
            EXPECT_EQ((jpeg[at + 7] << 8) | jpeg[at + 8], 1500);
            EXPECT_EQ(jpeg[at + 9], 3);
            found = true;
            break;
        }
        at += 2 + length;
    }
    EXPECT_TRUE(found) << "no baseline frame header";
}

// A lookup matches only the stored path itself: a missing leading slash, a change of case, a
// trailing space or slash, a doubled slash, a prefix or a folder all miss, and both `get` and
// `find` agree.
TEST(EmbeddedAssets, LookupIsByExactPathOnly) {
    const auto provider = AssetProvider::embedded();
    for (std::string_view miss : {"index.html", "/INDEX.HTML", "/index.html ", "/index.htm", "", "/", "/assets",
                                  "//index.html", "/index.html/"}) {
        SCOPED_TRACE(std::string(miss));
        EXPECT_FALSE(provider.get(miss).has_value());
        EXPECT_EQ(provider.find(miss), nullptr);
    }
}

// The single hash text is 53 characters: the 8 of "'sha256-", 44 of base64 for a 32-byte digest
// ending in '=', and the closing quote.
TEST(EmbeddedAssets, EveryPageGetsTheSameSingleScriptHash) {
    const auto provider = AssetProvider::embedded();
    const auto hashes = provider.hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].kind, HashKind::script);
    const std::string_view text = hashes[0].text;
    EXPECT_EQ(text.size(), 53u);
    EXPECT_TRUE(text.starts_with("'sha256-"));
    EXPECT_TRUE(text.ends_with("='"));
    // Another asset, an unknown page and an empty path all get the same single hash, so the hash
    // does not depend on which page is asked for.
    for (std::string_view page : {"/renderer.js", "/nothing.html", ""}) {
        const auto other = provider.hashes(page);
        ASSERT_EQ(other.size(), 1u);
        EXPECT_EQ(other[0].text, text);
    }
}

// A provider over broken copies of a real stream.
struct BrokenStreams : ::testing::Test {
    // Five variants of one real compressed stream, each served under its own path by `table`.
    Bytes good, truncated, corrupted, trailing, empty;
    std::vector<PageAsset> table;
    // A placeholder hash; these tests never read it.
    std::array<ScriptHash, 1> hashes{{{HashKind::script, "'sha256-x'"}}};

    void SetUp() override {
        // The style sheet's stored stream is used because text entries are compressed, as an
        // earlier test shows.
        const auto* entry = AssetProvider::embedded().find("/style.css");
        ASSERT_NE(entry, nullptr);
        good.assign(entry->data.begin(), entry->data.end());
        // Truncated keeps the first half; for a stream of 1000 bytes, that is bytes 0 to 499.
        truncated.assign(good.begin(), good.begin() + good.size() / 2);
        corrupted = good;
        // Flips bits in every 97th byte from offset 8 onward (8, 105, 202, ...) by XOR with 0x5A,
        // damaging the stream throughout without changing its length.
        for (std::size_t i = 8; i < corrupted.size(); i += 97) corrupted[i] ^= 0x5A;
        trailing = good;
        // One extra byte after a complete stream must also make decoding fail, not be ignored.
        trailing.push_back(0x00);
        table = {{"/good.css", good, "text/css"},
                 {"/truncated.css", truncated, "text/css"},
                 {"/corrupted.css", corrupted, "text/css"},
                 {"/trailing.css", trailing, "text/css"},
                 {"/empty.css", empty, "text/css"}};
    }
};

TEST_F(BrokenStreams, GiveNothingWhileTheIntactStreamDecodes) {
    // A provider built over the test's own table, in place of the embedded one.
    const AssetProvider provider(table, hashes);
    EXPECT_EQ(provider.get("/good.css"), read_source("ui/style.css"));
    for (std::string_view path : {"/truncated.css", "/corrupted.css", "/trailing.css", "/empty.css"}) {
        SCOPED_TRACE(std::string(path));
        EXPECT_FALSE(provider.get(path).has_value());
        // `serve` gives nothing for a damaged stream either, rather than answering with broken
        // bytes.
        EXPECT_FALSE(provider.serve(path).has_value());
    }
}

// `serve_path` takes a predicate for "is this path stored", so the fallback order can be tested on
// an invented set of paths.
TEST(ServePath, FallsBackInItsOrder) {
    const std::set<std::string, std::less<>> present = {"/index.html", "/renderer.js", "/about.html", "/about",
                                                        "/docs/index.html"};
    // The set's `std::less<>` comparator lets `contains` take a `string_view` without building a
    // string.
    auto in_table = [&](std::string_view p) { return present.contains(p); };
    struct Case {
        std::string_view requested, served;
    } cases[] = {
        {"", "/index.html"},                // the root is the start page
        {"/", "/index.html"},               // trailing "/" dropped, then the root
        {"/renderer.js", "/renderer.js"},   // exact
        {"/renderer.js/", "/renderer.js"},  // trailing "/" dropped first
        {"/about", "/about"},               // exact wins over ".html"
        {"/docs", "/docs/index.html"},      // "/index.html" appended
        {"/docs/", "/docs/index.html"},
        {"/missing", "/index.html"},          // last the start page
        {"/Renderer.js", "/index.html"},      // case counts
        {"/docs/index", "/docs/index.html"},  // ".html" appended
    };
    // Each case is traced against `present`. For example, "/docs" is not stored, "/docs.html" is
    // not either, but "/docs/index.html" is, so that is served.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.requested));
        EXPECT_EQ(serve_path(c.requested, in_table), c.served);
    }
}

// An address with no asset, such as a client-side route, is answered with the start page's bytes
// and the HTML media type. The path it reports is the one actually served.
TEST(ServePath, AnUnknownAddressIsAnsweredWithTheStartPage) {
    const auto provider = AssetProvider::embedded();
    const auto served = provider.serve("/settings/profile");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, "/index.html");
    EXPECT_EQ(served->media_type, "text/html");
    EXPECT_EQ(served->bytes, read_source("ui/index.html"));
    const auto script = provider.serve("/renderer.js");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->media_type, "text/javascript");
}

}  // namespace
}  // namespace halvorn

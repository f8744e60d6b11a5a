// The page's files are stored as Brotli streams; a corrupted stream must give
// nothing, never a crash, a hang or a part of a file.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "context/assets.hpp"

using namespace halvorn;

// This target builds its own table; the program's generated one is not linked.
namespace halvorn::embedded {
std::span<const PageAsset> page_assets() { return {}; }
std::span<const ScriptHash> global_hashes() { return {}; }
}  // namespace halvorn::embedded

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const auto decoded = brotli_decode(stream);

    const std::array<PageAsset, 2> table = {PageAsset{"/index.html", stream, "text/html"},
                                            PageAsset{"/style.css", stream.first(size / 2), "text/css"}};
    const AssetProvider provider(table, {});
    const auto got = provider.get("/index.html");
    if (got.has_value() != decoded.has_value() || (got && *got != *decoded)) std::abort();
    const auto served = provider.serve("/");
    if (served.has_value() != decoded.has_value() || (served && served->bytes != *decoded)) std::abort();
    (void)provider.get("/style.css");

    if (decoded) {
        // A complete stream has nothing after its last meta-block and needs its last byte.
        std::vector<std::uint8_t> longer(data, data + size);
        longer.push_back(0);
        if (brotli_decode(longer)) std::abort();
        if (size > 0 && brotli_decode(stream.first(size - 1))) std::abort();
    }
    return 0;
}

// The manifest is outside input, and so are the relative paths in it (and the
// page's list of files to repair). Every path the rule accepts must name a
// file strictly inside the folder, through plain names only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "patch/manifest.hpp"
#include "patch/relative_path.hpp"

using namespace halvorn;

namespace {

const fs::path FOLDER = "/srv/client folder";

void check_inside(std::string_view relative) {
    const auto joined = join_relative_path(FOLDER, relative);
    // The scan's text-only check must agree with the path-building rule.
    std::string checked;
    if (append_checked_relative_path(checked, relative) != joined.has_value()) std::abort();
    if (!joined) return;
    if (FOLDER / checked != *joined) std::abort();
    // Nothing for normalisation to fold: no empty, "." or ".." part.
    if (joined->lexically_normal() != *joined) std::abort();
    const fs::path inside = joined->lexically_relative(FOLDER);
    if (inside.empty() || inside.is_absolute() || FOLDER / inside != *joined) std::abort();
    for (const fs::path& part : inside) {
        const std::string& name = part.native();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':' || c == '\\') std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto manifest = parse_manifest(body)) {
        for (const ManifestEntry& entry : manifest->files) check_inside(entry.file);
    }
    check_inside(body);
    return 0;
}

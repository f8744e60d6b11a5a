#pragma once
// What the build embeds into the program: defined in the source file that the
// asset embedder generates from ui/, src/context/scripts/ and the window icon.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "context/app_context.hpp"
#include "context/assets.hpp"

namespace halvorn::embedded {

std::span<const PageAsset> page_assets();
std::span<const ScriptHash> global_hashes();
// The shell interface, the folder-dialog additions, the link-opening additions.
std::array<std::string_view, 3> injected_scripts();
std::span<const std::uint8_t, WINDOW_ICON_BYTES> window_icon();

}  // namespace halvorn::embedded

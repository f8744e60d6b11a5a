#pragma once
// What the patch service's commands take beside the application handle, from
// the composition root: the cancel flag the long operations obey, the full
// scan's pace, the free space a transfer leaves and the galaxies' game ports.
// The defaults are the shipped values.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace halvorn {

// Free space a download or a copy leaves on the target's file system: the
// smaller of `max_bytes` and `percent` % of the file system.
struct FreeSpaceReserve {
    std::uint64_t max_bytes = 256ull * 1024 * 1024;
    std::uint32_t percent = 1;
};

// The game port of each galaxy, probed where the status document says
// nothing about it.
struct GalaxyPorts {
    std::uint16_t vessar = 44456;
    std::uint16_t tc_orrin = 44455;
};

// Built with the cancel flag or not at all, so no long operation runs without
// one: `PatchOptions{.cancel = flag, ...}`.
struct PatchOptions {
    // The flag the long operations obey, which `cancel_operation` sets: the
    // launcher hands them its `cancel_requested`, a test its own. The other
    // bodies do not read it.
    std::reference_wrapper<std::atomic<bool>> cancel;
    // Pause of the full scan between two manifest entries.
    std::chrono::milliseconds scan_pause{5};
    FreeSpaceReserve reserve{};
    GalaxyPorts galaxy_ports{};
};

}  // namespace halvorn

#pragma once
// Progress events of the four long operations.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace halvorn {

inline constexpr std::string_view SCAN_PROGRESS = "scan-progress";
inline constexpr std::string_view REPAIR_PROGRESS = "repair-progress";
inline constexpr std::string_view INSTALL_PROGRESS = "install-progress";
inline constexpr std::string_view MOVE_PROGRESS = "move-progress";

// The install's steps, in the order it passes through them.
enum class InstallPhase : std::uint8_t { prescanning, copying, scanning, patching, exe, done };
std::string_view install_phase_text(InstallPhase phase);

// One progress payload. `done` is always present; every other key only when
// set (never null). Keys come out byte-sorted, as the page expects.
class ProgressPayload {
public:
    explicit ProgressPayload(bool done = false);

    ProgressPayload& current(std::uint64_t value);
    ProgressPayload& total(std::uint64_t value);
    ProgressPayload& file(std::string_view value);
    ProgressPayload& file_progress(std::uint32_t percent);
    ProgressPayload& error(std::string_view message);
    ProgressPayload& cancelled();  // `cancelled` true
    ProgressPayload& phase(InstallPhase value);
    ProgressPayload& flagged(bool value);
    ProgressPayload& issue(std::string_view text);
    ProgressPayload& flagged_count(std::uint32_t value);
    ProgressPayload& flagged_files(const std::vector<std::string>& paths);
    ProgressPayload& to_copy(std::uint64_t value);
    ProgressPayload& to_patch(std::uint64_t value);
    ProgressPayload& patched_count(std::uint64_t value);
    ProgressPayload& not_installed_count(std::uint64_t value);
    ProgressPayload& client_exe_failed(bool value);
    ProgressPayload& disk_full();  // `diskFull` true
    ProgressPayload& client_path(std::string_view value);
    ProgressPayload& client_exe_name(std::string_view value);

    const Json& json() const { return json_; }

private:
    Json json_;
};

// Hands the payload to the page; a failed delivery is dropped on purpose, the
// operation goes on.
void emit_progress(const AppHandle& app, std::string_view event, const ProgressPayload& payload);

}  // namespace halvorn

#pragma once
// The application handle: what the shell hands every command body. Through it a
// body finds the application data folder, emits progress events, asks for a
// folder, starts programs and reaches the patch server. Tests build one with
// temporary folders and recording fakes; the shell builds the real one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace halvorn {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

inline constexpr std::string_view LAUNCHER_VERSION = LAUNCHER_VERSION_TEXT;
inline constexpr std::string_view SERVER_HOST = LAUNCHER_SERVER_HOST_TEXT;

// Where the patch server, the status service and the galaxies live, and how long
// each kind of request may take. The defaults are the shipped values.
struct Endpoint {
    std::string host{SERVER_HOST};
    std::uint16_t patch_port = 8081;
    std::uint16_t status_port = 8082;
    // Each bounds every single receive of its request.
    milliseconds version_timeout{6000};
    milliseconds status_timeout{4000};
    milliseconds manifest_timeout{10000};
    milliseconds download_timeout{300000};
    // The short requests are bounded as a whole too, from the connect to the
    // last byte, by their receive time-out and a margin: a peer that trickles
    // then fails them as one that stays silent does. The manifest and the
    // downloads are not: a slow link that keeps the stall rule's pace succeeds.
    milliseconds version_deadline{10000};
    milliseconds status_deadline{8000};
    // A request (document or download) whose response has not ended and that
    // receives fewer than `stall_bytes` within `stall_window` fails, so a
    // server that trickles cannot hold a command for ever.
    std::uint64_t stall_bytes = std::uint64_t{64} * 1024;
    milliseconds stall_window{60000};
    milliseconds probe_timeout{2500};
    milliseconds connect_timeout{20000};
};

// Hands one progress payload to every listener of the event in the page.
using EventSink = std::function<Result<>(std::string_view event, const Json& payload)>;

// Shows the folder dialog and blocks until it closed: the chosen folder, or
// nothing when it was cancelled or could not be shown.
using FolderPicker = std::function<std::optional<fs::path>()>;

// The operating system services the command bodies use, replaceable in tests.
struct SystemServices {
    // Starts a program without arguments in a working folder, without waiting.
    std::function<Result<>(const fs::path& program, const fs::path& working_dir)> start_program;
    // Starts the client's setup program with administrator rights, without waiting.
    std::function<Result<>(const fs::path& setup_program, const fs::path& client_dir)> start_setup;
    // Opens a path or an address with the system's default handler.
    std::function<Result<>(const std::string& target)> open_with_default;
    // Milliseconds since 1970-01-01 UTC.
    std::function<std::uint64_t()> now_ms;
};

struct AppHandle {
    // Resolved on each call; nothing when the system has no such folder.
    std::function<std::optional<fs::path>()> app_data_dir;
    EventSink emit;
    FolderPicker pick_folder;
    SystemServices system;
    Endpoint endpoint;
};

}  // namespace halvorn

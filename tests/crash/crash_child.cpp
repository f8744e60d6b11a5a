// Saves the settings, downloads a file and copies one, over and over, until
// it is killed. Usage: halvorn_crash_child DATA_DIR CLIENT_DIR PATCH_PORT
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "patch/move.hpp"
#include "patch/repair.hpp"
#include "patch/transfer.hpp"
#include "settings/config.hpp"

using namespace halvorn;

// The record of round i: every byte of its client path the same letter, so a
// torn or mixed file cannot pass for a whole one.
Config record_of(unsigned round) {
    Config config;
    config.fps = round % 1000;
    config.clientPath = "/games/" + std::string(3000, static_cast<char>('a' + round % 26));
    return config;
}

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string_view port_text = argv[3];
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc{} || end != port_text.data() + port_text.size()) return 2;
    const fs::path data_dir = argv[1], client_dir = argv[2];
    AppHandle app;
    app.app_data_dir = [data_dir]() -> std::optional<fs::path> { return data_dir; };
    app.emit = [](std::string_view, const Json&) -> Result<> { return {}; };
    app.endpoint.host = "127.0.0.1";
    app.endpoint.patch_port = port;
    app.endpoint.connect_timeout = app.endpoint.download_timeout = milliseconds(2000);
    const std::string url = "http://127.0.0.1:" + std::string(port_text) + "/files/slow.tre";
    // Tells the test that the writes begin now.
    if (::write(STDOUT_FILENO, "r", 1) != 1) return 3;
    for (unsigned round = 0;; ++round) {
        (void)save_config_file(app, record_of(round));
        (void)download_file(url, client_dir / "slow.tre", TransferContext{app, "slow.tre", 0, 1},
                            &emit_repair_download_progress);
        (void)copy_file_with_progress(client_dir / "source.bin", client_dir / "copy.bin",
                                      TransferContext{app, "copy.bin", 0, 1}, &emit_move_progress);
    }
}

// The launcher's long operations driven from the command line, with a sink
// that counts their payloads, so that a script can time them as whole
// processes beside the tools a user would compare them with.
//   bench_ops download URL TARGET
//   bench_ops copy SOURCE DESTINATION
//   bench_ops config DATA_DIR CLIENT_DIR      (records the client folder)
//   bench_ops scan DATA_DIR PORT
//   bench_ops install DATA_DIR SOURCE DESTINATION PORT
// Prints the payload count and any error payload on stderr; exits 1 on a failure.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "patch/commands.hpp"
#include "patch/move.hpp"
#include "patch/repair.hpp"
#include "patch/transfer.hpp"
#include "settings/config.hpp"

using namespace halvorn;

namespace {

std::uint64_t payloads = 0;
std::uint64_t errors = 0;
Json last;

AppHandle counting_app(const fs::path& data_dir, std::uint16_t port) {
    AppHandle app;
    app.app_data_dir = [data_dir]() -> std::optional<fs::path> { return data_dir; };
    app.emit = [](std::string_view, const Json& payload) -> Result<> {
        ++payloads;
        if (payload.contains("error")) {
            if (++errors <= 3)
                std::fprintf(stderr, "error payload: %s\n",
                             payload.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
        }
        if (payload.value("done", false)) last = payload;
        return {};
    };
    app.endpoint.host = "127.0.0.1";
    app.endpoint.patch_port = port;
    return app;
}

// The shipped options with a flag of the benchmark's own, but the scan does
// not pause between entries.
PatchOptions unpaused() {
    static std::atomic<bool> cancel{false};
    return PatchOptions{.cancel = cancel, .scan_pause = milliseconds(0)};
}

int finish(const Result<>& result) {
    std::fprintf(stderr, "payloads: %llu\n", static_cast<unsigned long long>(payloads));
    if (!result) {
        std::fprintf(stderr, "failed: %s\n", result.error().c_str());
        return 1;
    }
    return errors == 0 ? 0 : 1;
}

int finish_operation() {
    std::fprintf(stderr, "payloads: %llu, final: %s\n", static_cast<unsigned long long>(payloads),
                 last.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 300).c_str());
    return errors == 0 && !last.is_null() ? 0 : 1;
}

std::uint16_t port_of(const char* text) { return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 10)); }

int run(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "download" && argc == 4) {
        const AppHandle app = counting_app({}, 0);
        return finish(
            download_file(argv[2], argv[3], TransferContext{app, "a.tre", 0, 1}, &emit_repair_download_progress));
    }
    if (what == "copy" && argc == 4) {
        const AppHandle app = counting_app({}, 0);
        return finish(
            copy_file_with_progress(argv[2], argv[3], TransferContext{app, "a.tre", 0, 1}, &emit_move_progress));
    }
    if (what == "config" && argc == 4) {
        const AppHandle app = counting_app(argv[2], 0);
        const std::string client = argv[3];
        return update_config(app, [&](Config& config) { config.clientPath = client; }) ? 0 : 1;
    }
    if (what == "scan" && argc == 4) {
        const AppHandle app = counting_app(argv[2], port_of(argv[3]));
        (void)run_full_scan(app, unpaused());
        if (last.value("flaggedCount", 1) != 0) ++errors;
        return finish_operation();
    }
    if (what == "install" && argc == 6) {
        const AppHandle app = counting_app(argv[2], port_of(argv[5]));
        (void)run_install_from_swg(app, unpaused(), argv[3], argv[4]);
        return finish_operation();
    }
    std::fprintf(stderr, "usage: see the top of bench/ops.cpp\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // What throws (the JSON library, the standard library) fails the row, said so.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ops: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "bench_ops: an unknown exception\n");
    }
    return 1;
}

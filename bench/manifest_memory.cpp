// Peak resident memory of reading hostile manifests through the launcher's own
// fetch and reader, one process per document so that each peak is its own.
//   bench_manifest_memory generate DIR    writes DIR/<case>/manifest.json
//   bench_manifest_memory measure PORT    fetches /manifest.json from 127.0.0.1:PORT
// `measure` prints one line: idle, peak and after figures (MiB, from
// /proc/self/status), the time of fetch and read, and the reader's outcome.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "patch/manifest.hpp"

using namespace halvorn;

namespace {

// Every document stays under the 64 MiB response cap.
constexpr std::size_t DOCUMENT_BYTES = 62'000'000;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

std::string repeated(std::string_view open, std::string_view item, std::string_view separator, std::string_view close) {
    std::string out(open);
    out.reserve(DOCUMENT_BYTES + 16);
    while (out.size() + item.size() + separator.size() + close.size() <= DOCUMENT_BYTES) {
        out += item;
        out += separator;
    }
    out += item;
    out += close;
    return out;
}

bool write(const std::string& dir, const std::string& name, const std::string& body) {
    const fs::path folder = fs::path(dir) / name;
    fs::create_directories(folder);
    std::ofstream out(folder / "manifest.json", std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    std::printf("%s %zu bytes\n", name.c_str(), body.size());
    return static_cast<bool>(out);
}

int generate(const std::string& dir) {
    const std::size_t half = DOCUMENT_BYTES / 2;
    bool ok = write(dir, "empty-objects", repeated("[", "{}", ",", "]"));
    ok = write(dir, "zeros", repeated("[", "0", ",", "]")) && ok;
    ok = write(dir, "deep-nesting", std::string(half, '[') + std::string(half, ']')) && ok;
    ok = write(dir, "unclosed", std::string(DOCUMENT_BYTES, '[')) && ok;
    return ok ? 0 : 1;
}

int measure(std::uint16_t port) {
    AppHandle app;
    app.endpoint.host = "127.0.0.1";
    app.endpoint.patch_port = port;
    const long idle = status_kib("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    const auto manifest = fetch_manifest(app);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak = status_kib("VmHWM");
    const long after = status_kib("VmRSS");
    const std::string outcome =
        manifest ? std::to_string(manifest->files.size()) + " entries" : manifest.error().substr(0, 120);
    std::printf("idle %.1f peak %.1f over-idle %.1f after %.1f MiB, %.2f s | %s\n", mib(idle), mib(peak),
                mib(peak - idle), mib(after), seconds, outcome.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view what = argc > 1 ? argv[1] : "";
    if (what == "generate" && argc == 3) return generate(argv[2]);
    if (what == "measure" && argc == 3) return measure(static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)));
    std::fprintf(stderr, "usage: %s generate DIR | measure PORT\n", argv[0]);
    return 2;
}

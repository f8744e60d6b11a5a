// A download's response is outside input: header block, status line,
// Transfer-Encoding and Content-Length decide whether the file is delivered.
// Fed from memory through the stream interface, the outcome must match those
// rules, and a refused or broken response must leave the target as it was and
// no temporary file behind.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "patch/transfer.hpp"
#include "support/memory_stream.hpp"

using namespace halvorn;

namespace {

fs::path folder;
std::vector<std::uint32_t> reported;

void record(const TransferContext&, std::uint32_t percent) { reported.push_back(percent); }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t entries_in(const fs::path& dir) {
    std::error_code ignored;
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir, ignored); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory()) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder = base / ("halvorn-fuzz-download-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // One byte of set-up: read size, an existing target, a broken stream, a
    // length the caller knows.
    const std::size_t piece = 1 + (data[0] & 0x1F) * 97;
    const bool existing = data[0] & 0x20;
    const bool broken = data[0] & 0x40;
    const bool sized = data[0] & 0x80;
    const std::string response(reinterpret_cast<const char*>(data + 1), size - 1);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path target = folder / "data" / "patch_01.tre";
    const std::string old = "the previous file";
    if (existing) {
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << old;
    }

    // What the rules say should happen, from the pieces on their own.
    // The header block ends at its first blank line, or where it may be no longer.
    const std::size_t blank = response.find("\r\n\r\n");
    const std::string header =
        response.substr(0, blank != std::string::npos && blank + 4 <= MAX_HEADER_BYTES ? blank + 4 : MAX_HEADER_BYTES);
    const std::string body = response.substr(header.size());
    const auto length = content_length_of(header);
    // The known length is the body's own or one more, as the read size's
    // lowest bit says, so that both outcomes are reached.
    const std::optional<std::uint64_t> expected =
        sized ? std::optional<std::uint64_t>(body.size() + (piece & 1)) : std::nullopt;
    const bool delivers = parse_response_head(header).has_value() && (!length || body.size() == *length) &&
                          (!expected || body.size() == *expected) && !broken;

    reported.clear();
    const TransferContext context{AppHandle{}, "data/patch_01.tre", 1, 1};
    test::MemoryStream stream(
        response, piece, broken ? std::optional<std::string>("Connection reset by peer (os error 104)") : std::nullopt);
    const auto result = receive_download(stream, target, context, record, expected);

    if (result.has_value() != delivers) std::abort();
    if (result) {
        if (contents(target) != body || entries_in(folder) != 1) std::abort();
        for (std::size_t i = 0; i < reported.size(); ++i)
            if (reported[i] > 100 || (i > 0 && reported[i] < reported[i - 1])) std::abort();
    } else if (existing) {
        if (contents(target) != old || entries_in(folder) != 1) std::abort();
    } else if (entries_in(folder) != 0) {
        std::abort();
    }
    return 0;
}

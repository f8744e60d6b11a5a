#include "patch/transfer.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <vector>

#include "patch/http.hpp"
#include "patch/progress.hpp"
#include "platform/disk_space.hpp"
#include "platform/file_stream.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace halvorn {
namespace {

using platform::TempFile;

// What one copy call may move; far more than a chunk, so a large file takes a
// few dozen calls rather than thousands.
constexpr std::size_t COPY_SPAN = 8 * 1024 * 1024;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The header's lines, split at LF, each without a CR that ends it.
std::vector<std::string> header_lines(std::string_view header_block) {
    const std::string text = platform::lossy_utf8(header_block);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// The nearest folder of `folder` or above it that exists, where the file
// system can be asked for its free space before anything is created.
fs::path existing_folder(const fs::path& folder) {
    fs::path at = folder;
    std::error_code ignored;
    while (!at.empty() && !fs::exists(at, ignored)) {
        fs::path up = at.parent_path();
        if (up == at) break;
        at = std::move(up);
    }
    return at.empty() ? fs::path(".") : at;
}

std::string name_shown(const TransferContext& context, const fs::path& target) {
    return context.file.empty() ? platform::lossy_path(target.filename()) : context.file;
}

// Fails when writing `needed` more bytes into `folder` would leave less than
// the reserve free. `received` is nothing when the length was known up front.
Result<> check_free_space(const fs::path& folder, std::uint64_t needed, std::optional<std::uint64_t> received,
                          const TransferContext& context, const fs::path& target) {
    return check_room(context.app.endpoint, platform::disk_space(folder), needed, received,
                      name_shown(context, target));
}

void report(ProgressReporter reporter, const TransferContext& context, std::uint32_t percent) {
    if (reporter) reporter(context, percent);
}

void emit_file_progress(const TransferContext& context, std::string_view event, std::optional<InstallPhase> phase,
                        std::uint32_t percent) {
    ProgressPayload payload(false);
    payload.current(context.current).total(context.total).file(context.file).file_progress(percent);
    if (phase) payload.phase(*phase);
    emit_progress(context.app, event, payload);
}

}  // namespace

void emit_repair_download_progress(const TransferContext& context, std::uint32_t percent) {
    emit_file_progress(context, REPAIR_PROGRESS, std::nullopt, percent);
}

void emit_install_patch_progress(const TransferContext& context, std::uint32_t percent) {
    emit_file_progress(context, INSTALL_PROGRESS, InstallPhase::patching, percent);
}

void emit_install_exe_progress(const TransferContext& context, std::uint32_t percent) {
    TransferContext exe{context.app, "SWGEmu.exe", 0, 1};
    emit_file_progress(exe, INSTALL_PROGRESS, InstallPhase::exe, percent);
}

void emit_move_progress(const TransferContext& context, std::uint32_t percent) {
    emit_file_progress(context, MOVE_PROGRESS, std::nullopt, percent);
}

void emit_install_copy_progress(const TransferContext& context, std::uint32_t percent) {
    emit_file_progress(context, INSTALL_PROGRESS, InstallPhase::copying, percent);
}

std::uint64_t free_space_reserve(const Endpoint& endpoint, std::uint64_t file_system_size) {
    const std::uint64_t percent = endpoint.reserve_percent;
    const std::uint64_t share = file_system_size / 100 * percent + file_system_size % 100 * percent / 100;
    return std::min(endpoint.reserve_max_bytes, share);
}

Result<> check_room(const Endpoint& endpoint, const Result<platform::DiskSpace>& space, std::uint64_t needed,
                    std::optional<std::uint64_t> received, std::string_view name) {
    // Some network and FUSE mounts report no blocks at all; there, as where
    // the question fails, the write itself says when the disk is full.
    if (!space || space->total == 0) return {};
    const std::uint64_t reserve = free_space_reserve(endpoint, space->total);
    if (space->available >= reserve && space->available - reserve >= needed) return {};
    std::string why = received ? std::to_string(*received) + " bytes received without a length"
                               : std::to_string(needed) + " bytes needed";
    return fail("Not enough free space for " + std::string(name) + ": " + why + ", " +
                std::to_string(space->available) + " bytes free (" + std::to_string(reserve) +
                " bytes kept in reserve)");
}

std::optional<std::uint64_t> content_length_of(std::string_view header_block) {
    for (const std::string& line : header_lines(header_block)) {
        if (!lower_ascii(line).starts_with("content-length:")) continue;
        // Only the first such line counts, whatever its value.
        const std::size_t colon = line.find(':');
        const std::size_t next = line.find(':', colon + 1);
        std::string_view value = trim(
            std::string_view(line).substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
        if (value.starts_with('+')) value.remove_prefix(1);
        if (value.empty()) return std::nullopt;
        std::uint64_t number = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return std::nullopt;
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
            number = number * 10 + digit;
        }
        return number;
    }
    return std::nullopt;
}

Result<std::string> read_header_block(platform::ByteStream& stream) {
    std::string header;
    char byte = 0;
    while (header.size() < MAX_HEADER_BYTES && !header.ends_with("\r\n\r\n")) {
        const auto n = stream.read_some(std::span<char>(&byte, 1));
        if (!n) return fail(n.error());
        if (*n == 0) break;
        header += byte;
    }
    return header;
}

Result<> check_download_header(std::string_view header_block) {
    if (!header_block.ends_with("\r\n\r\n")) {
        if (header_block.size() >= MAX_HEADER_BYTES)
            return fail("response header larger than " + std::to_string(MAX_HEADER_BYTES) + " bytes");
        return fail("connection closed before the end of the response header");
    }
    const auto code = status_code_of(header_block);
    if (!code) return fail("invalid HTTP status line");
    if (*code < 200 || *code > 299) return fail("HTTP status " + std::to_string(*code));
    for (const std::string& line : header_lines(header_block)) {
        if (!lower_ascii(line).starts_with("transfer-encoding:")) continue;
        const std::string coding = lower_ascii(trim(std::string_view(line).substr(line.find(':') + 1)));
        if (coding != "identity") return fail("unsupported Transfer-Encoding: " + coding);
    }
    return {};
}

std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t length) {
    if (length == 0) return 0;
    return static_cast<std::uint32_t>(downloaded * 100 / length);
}

std::uint32_t copy_percent(std::uint64_t copied, std::uint64_t length) {
    if (length == 0) return 100;
    return static_cast<std::uint32_t>(copied * 100 / length);
}

Result<> download_file(std::string_view url, const fs::path& target, const TransferContext& context,
                       ProgressReporter reporter) {
    const Endpoint& endpoint = context.app.endpoint;
    auto socket = send_request(url, endpoint.download_timeout, endpoint.connect_timeout);
    if (!socket) return fail(socket.error());
    return receive_download(*socket, target, context, reporter);
}

Result<> receive_download(platform::ByteStream& raw_stream, const fs::path& target, const TransferContext& context,
                          ProgressReporter reporter) {
    StallGuard stream(raw_stream, context.app.endpoint);
    const auto header = read_header_block(stream);
    if (!header) return fail(header.error());
    if (auto delivers = check_download_header(*header); !delivers) return fail(delivers.error());
    const std::optional<std::uint64_t> length = content_length_of(*header);

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A declared length that cannot fit fails before any folder or file is made.
    if (length) {
        if (auto room = check_free_space(existing_folder(folder), *length, std::nullopt, context, target); !room)
            return room;
    }
    if (target.has_parent_path()) {
        std::error_code ignored;  // a folder that could not be made shows up as the temporary file's error
        fs::create_directories(target.parent_path(), ignored);
    }
    auto temp = TempFile::create_beside(target, std::nullopt, context.sweep);
    if (!temp) return fail(temp.error());

    std::vector<char> buffer(CHUNK_SIZE, 0);
    std::uint64_t downloaded = 0;
    for (;;) {
        const auto n = stream.read_some(buffer);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        if (length && downloaded + *n > *length)
            return fail("response body longer than its Content-Length of " + std::to_string(*length) + " bytes");
        // A body without a length is stopped before it eats into the reserve.
        if (!length) {
            if (auto room = check_free_space(folder, *n, downloaded, context, target); !room) return room;
        }
        if (auto written = temp->write_all(std::string_view(buffer.data(), *n)); !written) return fail(written.error());
        downloaded += *n;
        report(reporter, context, download_percent(downloaded, length.value_or(0)));
    }
    if (length && downloaded < *length)
        return fail("response body ended after " + std::to_string(downloaded) + " of " + std::to_string(*length) +
                    " bytes");
    return temp->commit(target);
}

Result<> copy_file_with_progress(const fs::path& source, const fs::path& destination, const TransferContext& context,
                                 ProgressReporter reporter) {
    // Before anything is opened for writing: writing onto the source itself
    // would destroy it.
    std::error_code error;
    if (fs::equivalent(source, destination, error) && !error) return fail("source and destination are the same file");

    std::uint64_t length = 0;
    error.clear();
    const auto size = fs::file_size(source, error);
    if (!error) length = size;

    auto reader = platform::FileReader::open(source);
    if (!reader) return fail(reader.error());
    // A copy keeps the reserve a download keeps: a full disk would break
    // every other program writing to it.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    if (auto room = check_free_space(folder, length, std::nullopt, context, destination); !room) return room;
    auto temp = TempFile::create_beside(destination, std::nullopt, context.sweep);
    if (!temp) return fail(temp.error());

    // Each call moves up to COPY_SPAN inside the kernel (cp's way); the
    // payloads stay one per CHUNK_SIZE chunk, with the values a chunk-sized
    // copy gives: one at every chunk boundary passed, one for a last short chunk.
    // The buffer is only touched where the kernel cannot copy between the files.
    auto buffer = std::make_unique_for_overwrite<char[]>(COPY_SPAN);
    std::uint64_t before = 0;
    const std::uint64_t copied =
        TRY(temp->copy_rest(*reader, std::span<char>(buffer.get(), COPY_SPAN), [&](std::uint64_t total) {
            for (std::uint64_t boundary = (before / CHUNK_SIZE + 1) * CHUNK_SIZE; boundary <= total;
                 boundary += CHUNK_SIZE)
                report(reporter, context, copy_percent(boundary, length));
            before = total;
        }));
    if (copied % CHUNK_SIZE != 0) report(reporter, context, copy_percent(copied, length));
    if (auto committed = temp->commit(destination); !committed) return committed;
    report(reporter, context, 100);
    return {};
}

}  // namespace halvorn

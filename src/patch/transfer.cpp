#include "patch/transfer.hpp"

#include <cerrno>

#include <algorithm>
#include <memory>

#include "patch/http.hpp"
#include "platform/disk_space.hpp"
#include "platform/file_stream.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"
#include "platform/text.hpp"

namespace halvorn {
namespace {

using platform::TempFile;

// How the reserve's refusal begins.
constexpr std::string_view NO_ROOM = "Not enough free space for ";

// What one copy call may move; far more than a chunk, so a large file takes a
// few dozen calls rather than thousands.
constexpr std::size_t COPY_SPAN = std::size_t{8} * 1024 * 1024;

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
    return check_room(context.reserve, platform::disk_space(folder), needed, received, name_shown(context, target));
}

void report(ProgressReporter reporter, const TransferContext& context, std::uint32_t percent) {
    if (reporter) reporter(context, percent);
}

}  // namespace

std::uint64_t free_space_reserve(const FreeSpaceReserve& reserve, std::uint64_t file_system_size) {
    const std::uint64_t percent = reserve.percent;
    const std::uint64_t share = file_system_size / 100 * percent + file_system_size % 100 * percent / 100;
    return std::min(reserve.max_bytes, share);
}

Result<> check_room(const FreeSpaceReserve& reserve, const Result<platform::DiskSpace>& space, std::uint64_t needed,
                    std::optional<std::uint64_t> received, std::string_view name) {
    // Some network and FUSE mounts report no blocks at all; there, as where
    // the question fails, the write itself says when the disk is full.
    if (!space || space->total == 0) return {};
    const std::uint64_t kept = free_space_reserve(reserve, space->total);
    if (space->available >= kept && space->available - kept >= needed) return {};
    std::string why = received ? std::to_string(*received) + " bytes received without a length"
                               : std::to_string(needed) + " bytes needed";
    return fail(std::string(NO_ROOM) + std::string(name) + ": " + why + ", " + std::to_string(space->available) +
                " bytes free (" + std::to_string(kept) + " bytes kept in reserve)");
}

bool for_want_of_space(std::string_view error) {
    return error.starts_with(NO_ROOM) || error.find(platform::os_error_text(ENOSPC)) != std::string_view::npos;
}

std::uint32_t download_percent(std::uint64_t downloaded, std::uint64_t length) {
    if (length == 0) return 0;
    return static_cast<std::uint32_t>(downloaded * 100 / length);
}

std::uint32_t copy_percent(std::uint64_t copied, std::uint64_t length) {
    if (length == 0) return 100;
    return static_cast<std::uint32_t>(copied * 100 / length);
}

namespace {

// A download's body into a temporary file beside the target, which replaces
// the target once the whole body has arrived. Keeps the free-space reserve:
// a declared length must fit before anything is made, and a body without one
// is stopped before it eats into it.
class TempFileSink final : public BodySink {
public:
    TempFileSink(const fs::path& target, const TransferContext& context, ProgressReporter reporter, BodyCheck check)
        : target_(target),
          folder_(target.has_parent_path() ? target.parent_path() : fs::path(".")),
          context_(context),
          reporter_(reporter),
          check_(check) {}

    Result<> begin(const ResponseHead& head) override {
        length_ = head.content_length;
        if (length_) TRY(check_free_space(existing_folder(folder_), *length_, std::nullopt, context_, target_));
        if (target_.has_parent_path()) {
            std::error_code ignored;  // a folder that could not be made shows up as the temporary file's error
            fs::create_directories(target_.parent_path(), ignored);
        }
        temp_.emplace(TRY(TempFile::create_beside(target_, std::nullopt, context_.sweep)));
        return {};
    }

    Result<> write(std::string_view bytes) override {
        if (!temp_) return fail(std::string(BODY_BEFORE_HEAD));
        if (!length_) TRY(check_free_space(folder_, bytes.size(), written_, context_, target_));
        TRY(temp_->write_all(bytes));
        written_ += bytes.size();
        report(reporter_, context_, download_percent(written_, length_.value_or(0)));
        return {};
    }

    // A body the check refuses goes with its temporary file.
    Result<> finish() override {
        if (!temp_) return fail(std::string(BODY_BEFORE_HEAD));
        if (check_) TRY(check_(temp_->path()));
        return temp_->commit(target_);
    }

private:
    // The parser begins the body before it hands over any of it; a sink that
    // was not begun has no file to write into.
    static constexpr std::string_view BODY_BEFORE_HEAD = "download body before its head";

    const fs::path& target_;
    const fs::path folder_;
    const TransferContext& context_;
    ProgressReporter reporter_;
    BodyCheck check_;
    std::optional<std::uint64_t> length_;
    std::optional<TempFile> temp_;
    std::uint64_t written_ = 0;
};

}  // namespace

Result<> download_file(std::string_view url, const fs::path& target, const TransferContext& context,
                       ProgressReporter reporter, std::optional<std::uint64_t> expected_length, BodyCheck check) {
    TempFileSink file(target, context, reporter, check);
    ResponseParser parser(file, expected_length);
    return fetch(url, {context.app.endpoint.download_timeout, context.app.endpoint}, parser);
}

Result<> receive_download(platform::ByteStream& raw_stream, const fs::path& target, const TransferContext& context,
                          ProgressReporter reporter, std::optional<std::uint64_t> expected_length, BodyCheck check) {
    StallGuard stream(raw_stream, context.app.endpoint);
    TempFileSink file(target, context, reporter, check);
    ResponseParser parser(file, expected_length);
    return receive_response(stream, parser);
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

    platform::FileReader reader = TRY(platform::FileReader::open(source));
    // A copy keeps the reserve a download keeps: a full disk would break
    // every other program writing to it.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    TRY(check_free_space(folder, length, std::nullopt, context, destination));
    TempFile temp = TRY(TempFile::create_beside(destination, std::nullopt, context.sweep));

    // Each call moves up to COPY_SPAN inside the kernel (cp's way); the
    // payloads stay one per CHUNK_SIZE chunk, with the values a chunk-sized
    // copy gives: one at every chunk boundary passed, one for a last short chunk.
    // The buffer is only touched where the kernel cannot copy between the files.
    auto buffer = std::make_unique_for_overwrite<char[]>(COPY_SPAN);
    std::uint64_t before = 0;
    const std::uint64_t copied =
        TRY(temp.copy_rest(reader, std::span<char>(buffer.get(), COPY_SPAN), [&](std::uint64_t total) {
            for (std::uint64_t boundary = (before / CHUNK_SIZE + 1) * CHUNK_SIZE; boundary <= total;
                 boundary += CHUNK_SIZE)
                report(reporter, context, copy_percent(boundary, length));
            before = total;
        }));
    if (copied % CHUNK_SIZE != 0) report(reporter, context, copy_percent(copied, length));
    TRY(temp.commit(destination));
    report(reporter, context, 100);
    return {};
}

}  // namespace halvorn

#pragma once
// A ByteStream fed from memory: hands out its bytes in reads of at most
// `piece` bytes, then the end of the stream or a scripted error.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/socket.hpp"

namespace halvorn::test {

class MemoryStream final : public platform::ByteStream {
public:
    explicit MemoryStream(std::string bytes, std::size_t piece = 65536, std::optional<std::string> error_at_end = {})
        : bytes_(std::move(bytes)), piece_(piece), error_at_end_(std::move(error_at_end)) {}

    Result<std::size_t> read_some(std::span<char> buffer) override {
        if (at_ == bytes_.size() && error_at_end_) return fail(*error_at_end_);
        const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - at_});
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        ++reads_;
        return n;
    }
    Result<> write_all(std::string_view bytes) override {
        written += bytes;
        return {};
    }

    std::size_t consumed() const { return at_; }
    std::size_t reads() const { return reads_; }
    std::string written;

private:
    std::string bytes_;
    std::size_t piece_;
    std::optional<std::string> error_at_end_;
    std::size_t at_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace halvorn::test

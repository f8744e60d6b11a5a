#pragma once
// A small tmpfs mounted on a fresh folder, in a mount namespace private to
// this test process, to make "No space left on device" real. Needs the right
// to create a mount namespace; `error()` says why not when it is missing.
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace halvorn::test {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when mounted; otherwise why it could not be.
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(std::string_view relative) const { return folder_ / relative; }
    // Takes every free byte with a filler file.
    void fill() const;

private:
    TempDir folder_;
    std::string error_;
    bool mounted_ = false;
};

}  // namespace halvorn::test

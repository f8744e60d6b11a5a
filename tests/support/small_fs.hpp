#pragma once
// A small tmpfs for tests that need a full disk. It is mounted in a private
// mount namespace of the calling thread (and the threads it starts later), so
// nothing outside the test sees it. Mounting needs the right to make mount
// namespaces; where that is missing, `mounted()` is false and `error()` says why.
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace halvorn::test {

class SmallTmpfs {
public:
    explicit SmallTmpfs(std::uint64_t bytes);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(std::string_view relative) const { return folder_ / relative; }
    // Takes every free byte with a filler file.
    void fill() const;

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string error_;
};

// A folder made read-only where it is, by a read-only bind mount onto itself
// in the same private mount namespace; undone when this object goes.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const std::filesystem::path& folder);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace halvorn::test

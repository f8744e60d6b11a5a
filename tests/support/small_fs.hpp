#pragma once
// A small tmpfs for tests that need a full disk. It is mounted in a private
// mount namespace of the calling thread (and the threads it starts later), so
// nothing outside the test sees it. Mounting needs the right to make mount
// namespaces; where that is missing, `mounted()` is false and `error()` says why.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace halvorn::test {

class SmallTmpfs {
public:
    // `inodes`: how many files and folders it holds at most (0: as the system
    // sets it).
    explicit SmallTmpfs(std::uint64_t bytes, std::uint64_t inodes = 0);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(std::string_view relative) const { return folder_ / relative; }
    // Takes every free byte with a filler file.
    void fill() const;
    // Takes every free inode with empty files: a new file then fails for want
    // of space while free bytes remain.
    void fill_inodes() const;

private:
    TempDir folder_;
    bool mounted_ = false;
    std::string error_;
};

// A way a file fails to be written on a small disk, held while the answer of
// `make` lives: for want of room, or for another reason.
struct DiskFault {
    const char* name;
    std::function<std::shared_ptr<void>(const SmallTmpfs& disk)> make;
    std::string reason;  // in the error of each file it fails
    bool no_room;
};
// The disk full, which the free-space reserve refuses; no file left to make
// (ENOSPC); and a file-size limit of 10,000 bytes (above a settings file,
// below the 20,000 bytes of the files a row writes).
std::vector<DiskFault> disk_faults();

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

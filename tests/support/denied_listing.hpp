#pragma once
// A folder whose listing the system breaks part-way. A file-access watch
// (fanotify) answers every read of the folder's entries: it lets the first
// `allowed_reads` through and denies the later ones, so a listing gets the
// names of the first reads (each read hands over as many entries as fit the
// reader's buffer, a few hundred short names) and then fails with "Operation
// not permitted (os error 1)". Watching needs the right to administer the
// system (root has it); where that is missing, `armed()` is false and
// `error()` says why. Nothing is denied once this object is gone.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace halvorn::test {

// Writes `count` one-byte files into `folder` with names so long that one read
// of the folder holds about 150 of them.
void write_long_named_files(const std::filesystem::path& folder, int count);

class DeniedListing {
public:
    explicit DeniedListing(const std::filesystem::path& folder, int allowed_reads = 1);
    ~DeniedListing();
    DeniedListing(const DeniedListing&) = delete;
    DeniedListing& operator=(const DeniedListing&) = delete;

    bool armed() const { return armed_; }
    const std::string& error() const { return error_; }
    // How many reads it has denied so far.
    int denied() const { return denied_.load(); }

private:
    void answer(int allowed_reads);

    int watch_ = -1;
    int stop_ = -1;
    bool armed_ = false;
    std::string error_;
    std::atomic<int> denied_{0};
    std::thread answering_;
};

}  // namespace halvorn::test

#pragma once
// A fresh folder under the system's temporary folder, removed with its contents.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace halvorn::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Whole-file helpers for fixtures; they create missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);
// The names of a folder's entries.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace halvorn::test

// Build-time tool: writes what the page tests take from the shell into one
// folder, from the same code the launcher runs:
//
//   page_data <folder>
//
//   content-security-policy  the policy every page file is served under
//   page-names.json          the names the page's shell interface is given
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_list.hpp"
#include "context/app_context.hpp"
#include "shell/bridge_facilities.hpp"

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: page_data <folder>\n";
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    const std::vector<std::string_view> grants = halvorn::facility_permissions();
    auto context = halvorn::build_app_context(halvorn::AssetProvider::embedded(), grants);
    if (!context) {
        std::cerr << "page_data: " << context.error() << "\n";
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!write(folder / "content-security-policy", context->csp) ||
        !write(folder / "page-names.json", halvorn::page_names())) {
        std::cerr << "page_data: cannot write into " << folder << "\n";
        return 1;
    }
    return 0;
}

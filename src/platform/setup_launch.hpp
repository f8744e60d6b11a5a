#pragma once
// Starting the client's setup program. On Windows it needs administrator
// rights, so PowerShell asks for them; on Linux there is no elevation and it
// runs through `wine` like the client.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace halvorn::platform {

// Doubles every character PowerShell reads as a single quotation mark (U+0027
// and U+2018 to U+201B), so the text reads back unchanged inside '...'.
std::string powershell_single_quoted_body(std::string_view text);

struct ElevatedStart {
    std::string program;              // "powershell"
    std::array<std::string, 4> args;  // "-WindowStyle", "Hidden", "-Command", the command text
};

// The PowerShell start that raises the setup program with administrator
// rights and the client folder as its working folder.
ElevatedStart elevated_setup_command(std::string_view setup_program, std::string_view client_dir);

// One argument quoted by the standard Windows command-line rules, so that the
// receiving program's parser gives back exactly `arg`.
std::string windows_quote_argument(std::string_view arg);
// The whole command line: program and arguments, each quoted, joined by spaces.
std::string windows_command_line(const ElevatedStart& start);

// Starts the setup program with the client folder as working folder, as
// `start_program` starts the client.
Result<> start_setup_program(const std::filesystem::path& setup_program, const std::filesystem::path& client_dir,
                             const std::filesystem::path& system_root = "/");

}  // namespace halvorn::platform

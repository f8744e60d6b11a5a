/*
 * Builds the PowerShell command and Windows command-line text for an elevated setup start, while
 * `start_setup_program` passes straight to `start_program`.
 */
#include "platform/setup_launch.hpp"

#include "platform/process.hpp"

namespace halvorn::platform {

std::string powershell_single_quoted_body(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        // U+2018 to U+201B are 0xE2 0x80 0x98 to 0xE2 0x80 0x9B.
        if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
            static_cast<unsigned char>(text[i + 2]) >= 0x98 && static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
            // The whole three-byte UTF-8 mark is written twice, so ‘ becomes ‘‘, just as "it's"
            // becomes "it''s".
            auto quote = text.substr(i, 3);
            out += quote;
            out += quote;
            // Skips the two continuation bytes already copied.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

ElevatedStart elevated_setup_command(std::string_view setup_program, std::string_view client_dir) {
    std::string command = "Start-Process -FilePath '" + powershell_single_quoted_body(setup_program) +
                          "' -Verb RunAs -WorkingDirectory '" + powershell_single_quoted_body(client_dir) + "'";
    // The command text goes last because -Command takes it as its value.
    return {"powershell", {"-WindowStyle", "Hidden", "-Command", std::move(command)}};
}

std::string windows_quote_argument(std::string_view arg) {
    // An empty argument falls through and comes out as "", so it still counts as one argument.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char ch : arg) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        if (ch == '"') {
            // Backslashes before a quotation mark are doubled, and the mark escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            // Backslashes not followed by a quotation mark stand for themselves, so "a\b c" keeps
            // its single backslash.
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += ch;
    }
    // Trailing backslashes precede the closing mark, so they are doubled too.
    out.append(backslashes * 2, '\\');
    // For `C:\my dir\` the trailing backslash becomes two, giving "C:\my dir\\".
    out += '"';
    return out;
}

std::string windows_command_line(const ElevatedStart& start) {
    std::string line = windows_quote_argument(start.program);
    for (const auto& arg : start.args) {
        line += ' ';
        line += windows_quote_argument(arg);
    }
    return line;
}

Result<> start_setup_program(const std::filesystem::path& setup_program, const std::filesystem::path& client_dir,
                             const std::filesystem::path& system_root) {
    return start_program(setup_program, client_dir, system_root);
}

}  // namespace halvorn::platform

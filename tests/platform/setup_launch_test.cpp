/*
 * Checks the text helpers for starting a program on Windows: quoting one argument by the standard
 * command-line rules, wrapping a setup program in a hidden PowerShell call that asks for
 * elevation, and doubling single quotes inside a PowerShell single-quoted string. The elevation
 * test runs these together. The whole PowerShell command is itself one argument, so it gets quoted
 * again when the command line is joined.
 */
#include <gtest/gtest.h>

#include "platform/setup_launch.hpp"

namespace halvorn::platform {
namespace {

TEST(WindowsQuoteArgument, StandardCommandLineRules) {
    // Each pair is an argument and its expected form. Quotes are added only for an empty argument
    // or one holding a space, tab or double quote. Backslashes are doubled only where a quote
    // follows them, including the closing quote that quoting adds.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "C:\\dir\\"},              // no quoting needed: backslashes stay
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // trailing backslashes doubled before the mark
        {"a\\\"b", "\"a\\\\\\\"b\""},            // backslash before a quote: doubled plus one
        {"a\\\\b c", "\"a\\\\b c\""},            // backslashes not before a quote stay single
    };
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(windows_quote_argument(arg), quoted) << arg;
}

TEST(ElevatedSetupCommand, QuotesPathsForPowerShellAndTheCommandLine) {
    // The apostrophe in both paths is what makes this case hard. Inside PowerShell's single quotes
    // it is written twice. The joined command line then wraps the whole command in double quotes
    // because it holds spaces.
    const auto start = elevated_setup_command("C:\\Users\\O'Brien\\SWG\\SWGEmu_Setup.exe", "C:\\Users\\O'Brien\\SWG");
    EXPECT_EQ(start.program, "powershell");
    EXPECT_EQ(start.args[0], "-WindowStyle");
    EXPECT_EQ(start.args[1], "Hidden");
    EXPECT_EQ(start.args[2], "-Command");
    EXPECT_EQ(start.args[3],
              "Start-Process -FilePath 'C:\\Users\\O''Brien\\SWG\\SWGEmu_Setup.exe' -Verb RunAs "
              "-WorkingDirectory 'C:\\Users\\O''Brien\\SWG'");
    EXPECT_EQ(
        windows_command_line(start),
        "powershell -WindowStyle Hidden -Command \"Start-Process -FilePath "
        "'C:\\Users\\O''Brien\\SWG\\SWGEmu_Setup.exe' -Verb RunAs -WorkingDirectory 'C:\\Users\\O''Brien\\SWG'\"");
}

TEST(PowerShellSingleQuotedBody, DoublesEveryKindOfSingleQuote) {
    // U+2018, U+2019, U+201A, U+201B are doubled; U+201C (a double quote) is not.
    EXPECT_EQ(powershell_single_quoted_body("a'b\xE2\x80\x98"
                                            "c\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9C"),
              "a''b\xE2\x80\x98\xE2\x80\x98"
              "c\xE2\x80\x99\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B"
              "\xE2\x80\x9C");
    EXPECT_EQ(powershell_single_quoted_body("no quotes"), "no quotes");
}

}  // namespace
}  // namespace halvorn::platform

#pragma once
// Start-up of the whole launcher.
namespace halvorn {

struct StartOptions {
    // Lets WebDriver drive the window; honoured only in an automation build.
    bool automation = false;
};

// Every argument is ignored except "--automation" in an automation build.
StartOptions start_options(int argc, char** argv);

// Builds the context, opens the window and serves the page until the window is
// closed; then ends the process with exit code 0 without waiting for running
// tasks. Every start-up failure ends it with 101 after a report on stderr.
[[noreturn]] void run(const StartOptions& options = {});

}  // namespace halvorn

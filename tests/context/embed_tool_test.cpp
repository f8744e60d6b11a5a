// The asset embedder run on small page folders: the script hash it computes,
// the media types it recognises, and the pages it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace halvorn {
namespace {

namespace fs = std::filesystem;

// Each test builds a small source tree in a temporary folder and runs the embedder as a child
// process on it. The tests then judge the tool by its exit status and the text of the C++ file it
// writes.
class EmbedTool : public ::testing::Test {
protected:
    // The temporary folder that holds every input file and the generated output.
    test::TempDir dir;
    fs::path ui() const { return dir.path() / "ui"; }
    fs::path out() const { return dir.path() / "out.cpp"; }

    void SetUp() override {
        fs::create_directories(ui());
        // 4096 bytes is a 32 by 32 RGBA image (32 * 32 * 4); one byte fewer is the size the
        // refusal test rejects.
        write("icon.rgba", std::string(4096, '\0'));
        for (auto name : {"a.js", "b.js", "c.js"}) write(name, "void 0;");
        // c.js is written twice: this second write replaces the "void 0;" of the loop with "abc",
        // the content whose hash the third case of the hash test expects.
        write("c.js", "abc");  // the link-opening script: hashed when the page has no inline script
    }
    void write(const fs::path& relative, const std::string& text) const {
        fs::create_directories((dir.path() / relative).parent_path());
        std::ofstream(dir.path() / relative, std::ios::binary) << text;
    }
    // Runs the tool on the test's files and the given pages (separated by
    // spaces), its errors unshown; answers its exit status.
    int run(const std::string& pages) const {
        const fs::path d = dir.path();
        // The fixed order the tool's arguments take: the output file, the ui folder, the icon, the
        // three scripts, then "--" and the pages.
        std::vector<std::string> args = {HALVORN_EMBED_TOOL, out(),      ui(),       d / "icon.rgba",
                                         d / "a.js",         d / "b.js", d / "c.js", "--"};
        std::istringstream words(pages);
        for (std::string word; words >> word;) args.push_back(word);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        // `posix_spawn` wants a null-terminated array of mutable `char*`; `args` owns the strings
        // and must outlive the spawn.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard error is sent to /dev/null, so the refusal cases below do not fill the test
        // log.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        // -1 stands for any run with no exit status to report: a spawn that failed, a wait that
        // failed, or a child ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string generated() const {
        std::ifstream in(out(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

// Writes each start page in turn and checks that the generated table holds the expected hash
// entry. The cases are an empty inline script, a long one after a script tag in capitals that has
// a `src`, and a page with no inline script at all.
TEST_F(EmbedTool, HashesTheInlineScriptOfTheStartPage) {
    struct Case {
        std::string html;
        std::string hash;
    } cases[] = {
        // Known SHA-256 digests: an empty script, and one longer than a block.
        {"<!doctype html><script></script><script src=\"x.js\"></script>",
         "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
        {"<html><SCRIPT\nsrc=\"x.js\"></SCRIPT><script>console.log(\"" + std::string(120, 'x') + "\");\n</script>",
         "'sha256-WGgYd+ewCKi2pRF+VwN0LbXro0We05t3vzAHUFf9LBE='"},
        // No inline script: the hash of the link-opening script ("abc").
        {"<!doctype html><script src=\"renderer.js\"></script>",
         "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"},
    };
    for (const auto& c : cases) {
        write("ui/index.html", c.html);
        // A tag with `src` is not an inline script even when written in capitals and split over
        // lines, so only the second tag of that case is hashed.
        ASSERT_EQ(run("index.html"), 0) << c.html;
        EXPECT_NE(generated().find("{HashKind::script, \"" + c.hash + "\"}"), std::string::npos) << c.html;
    }
}

// Each file's content decides its type before its name does. A byte-order mark and spaces before
// the doctype still read as HTML, and HTML under ".txt", JPEG under ".png" and PNG under ".bin"
// are named by what they hold. The asset numbers follow the order of the pages.
TEST_F(EmbedTool, NamesTheMediaTypeByContentFirst) {
    write("ui/index.html", "\xEF\xBB\xBF  <!DOCTYPE html><p>");
    write("ui/page.txt", "<html><body>");
    write("ui/photo.png", std::string("\xFF\xD8\xFF\xE0", 4) + "rest");
    write("ui/logo.bin", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    write("ui/icon.ico", std::string("\0\0\1\0", 4) + "rest");
    write("ui/code.js", "let a = 1;");
    write("ui/look.css", "p { color: red }");
    ASSERT_EQ(run("index.html page.txt photo.png logo.bin icon.ico code.js look.css"), 0);
    const std::string source = generated();
    for (std::string entry : {"{\"/index.html\", asset_0, \"text/html\"}", "{\"/page.txt\", asset_1, \"text/html\"}",
                              "{\"/photo.png\", asset_2, \"image/jpeg\"}", "{\"/logo.bin\", asset_3, \"image/png\"}",
                              "{\"/icon.ico\", asset_4, \"image/x-icon\"}",
                              "{\"/code.js\", asset_5, \"text/javascript\"}", "{\"/look.css\", asset_6, \"text/css\"}"})
        EXPECT_NE(source.find(entry), std::string::npos) << entry;
}

// After one good run records the output, each bad run must exit non-zero and leave that output
// byte for byte as it was.
TEST_F(EmbedTool, RefusesAndKeepsThePreviousOutput) {
    write("ui/index.html", "<!doctype html>");
    ASSERT_EQ(run("index.html"), 0);
    const std::string before = generated();
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string pages;
    } cases[] = {
        {"two inline scripts", [&] { write("ui/index.html", "<script>a()</script><script>b()</script>"); },
         "index.html"},
        {"a missing page file", [&] { write("ui/index.html", "<!doctype html>"); }, "index.html gone.js"},
        {"a window icon of the wrong size", [&] { write("icon.rgba", std::string(4095, '\0')); }, "index.html"},
        {"a missing file served under another path", [&] { write("icon.rgba", std::string(4096, '\0')); },
         "index.html app.js=gone.js"},
        {"a missing absolute file served under another path", [] {},
         "index.html app.js=" + (dir.path() / "build" / "gone.js").string()},
    };
    // The cases run in order and each one's `arrange` leaves state for the next. The second puts
    // back a valid page after the first wrote two inline scripts. The fourth restores the icon
    // that the third shortened, so that only the file named after '=' is missing.
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_NE(run(c.pages), 0) << c.what;
        EXPECT_EQ(generated(), before) << c.what;
    }
}

}  // namespace
}  // namespace halvorn

/*
 * Checks the launcher's start-up data: the fixed application and window settings, the package
 * record and its version parser, the policy text sent with the page, the context that
 * `build_app_context` assembles from the embedded assets and the window grants, and the start-up
 * path that builds that context on a thread of its own. Two helpers compare results against the
 * source tree: `read_source` reads a committed file, and `directives` splits a policy into a map.
 * The start-up tests pass in their own thread starters and builders to reach each failure, and
 * every failure here ends with exit code 101 and a one-line message.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "context/app_context.hpp"
#include "core/app_handle.hpp"
#include "platform/thread.hpp"
#include "support/window_grants.hpp"

namespace halvorn {
namespace {

// Reads the file at a path relative to the source tree, byte for byte; a missing file yields an
// empty string rather than an error, which the icon loop below relies on to flag it.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::filesystem::path(HALVORN_SOURCE_DIR) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pins the single window's settings so that a change to any of them, such as turning the window
// decorations back on, shows up here.
TEST(AppConfig, DescribesTheOneFramelessFixedSizeWindow) {
    const AppConfig& c = app_config();
    EXPECT_EQ(c.product_name, "SWGHalvornLauncher");
    EXPECT_EQ(c.identifier, "com.swghalvorn.launcher");
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_EQ(c.version, LAUNCHER_VERSION);
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "SWG: Halvorn Launcher");
    EXPECT_EQ(w.inner_width, 1000.0);
    EXPECT_EQ(w.inner_height, 650.0);
    // The flags are gathered into a map keyed by name, so a failing comparison prints both maps
    // and shows which flag differs, rather than failing on an anonymous position.
    const std::map<std::string, bool> flags = {
        {"resizable", w.resizable},
        {"maximizable", w.maximizable},
        {"minimizable", w.minimizable},
        {"closable", w.closable},
        {"decorations", w.decorations},
        {"shadow", w.shadow},
        {"skip_taskbar", w.skip_taskbar},
        {"centered", w.centered},
        {"visible", w.visible},
        {"zoom_hotkeys", w.zoom_hotkeys_enabled},
        {"javascript", w.javascript_enabled},
    };
    const std::map<std::string, bool> expected = {
        {"resizable", false},   {"maximizable", false},  {"minimizable", true},   {"closable", true},
        {"decorations", false}, {"shadow", true},        {"skip_taskbar", false}, {"centered", false},
        {"visible", true},      {"zoom_hotkeys", false}, {"javascript", true},
    };
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(c.icons, (std::array<std::string_view, 5>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                        "icons/icon.icns", "icons/icon.ico"}));
    // Every listed icon must exist in the source tree and be non-empty; `read_source` gives an
    // empty string for a missing file, so a missing icon fails and the failure names that icon.
    for (auto icon : c.icons) EXPECT_FALSE(read_source(std::string(icon)).empty()) << icon;
    EXPECT_TRUE(c.with_global_shell_interface);
    EXPECT_TRUE(c.security.send_csp);
}

TEST(PackageInfo, ParsesTheVersionAsZeroOneZero) {
    const auto info = package_info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->name, "SWGHalvornLauncher");
    EXPECT_EQ(info->authors, "SWG: Halvorn");
    EXPECT_EQ(info->description, "SWG: Halvorn Launcher");
    EXPECT_EQ(info->internal_name, "app");
    // The package version is the parsed form of the same version text, with empty pre-release and
    // build parts.
    EXPECT_EQ(info->version, (SemVer{0, 1, 0, "", ""}));
}

// The second case shows a pre-release and a build tag split at '-' and '+'. The rejected inputs
// cover a missing or extra part, a leading zero, a non-digit, an empty tag, a leading sign or
// space, and an empty identifier inside a tag.
TEST(ParseSemver, AcceptsOnlyWellFormedVersions) {
    EXPECT_EQ(parse_semver("12.0.7"), (SemVer{12, 0, 7, "", ""}));
    EXPECT_EQ(parse_semver("1.2.3-rc.1+build.5"), (SemVer{1, 2, 3, "rc.1", "build.5"}));
    for (std::string_view bad :
         {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "-1.2.3", "1..3", " 1.2.3", "1.2.3-a..b"})
        EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

// Splits a policy at ';' into directive name and value. Leading spaces are dropped, the name runs
// to the first space, and the rest is the value. For example, " img-src 'self'" gives {"img-src",
// "'self'"}, and a part made only of spaces is skipped. A repeated directive keeps its last value.
std::map<std::string, std::string> directives(const std::string& policy) {
    std::map<std::string, std::string> out;
    std::istringstream in(policy);
    for (std::string part; std::getline(in, part, ';');) {
        const auto start = part.find_first_not_of(' ');
        // An empty part, such as the one after a trailing ';', also has no non-space character and
        // is skipped here.
        if (start == std::string::npos) continue;
        part = part.substr(start);
        const auto space = part.find(' ');
        // A directive with no value, such as "upgrade-insecure-requests", maps to an empty string.
        out[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
    }
    return out;
}

// The hash passed in is a placeholder of the right shape. Only script-src takes it, after 'self';
// the style and font sources each add one outside host to 'self'; every other directive is 'self'
// or 'none'.
TEST(ContentSecurityPolicy, AllowsOnlyThePageTheHashAndTheFontService) {
    const std::string_view hash = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
    const std::array<std::string_view, 1> hashes{hash};
    const std::map<std::string, std::string> expected = {
        {"default-src", "'self'"},
        {"script-src", "'self' " + std::string(hash)},
        {"style-src", "'self' https://fonts.googleapis.com"},
        {"font-src", "'self' https://fonts.gstatic.com"},
        {"img-src", "'self'"},
        {"connect-src", "'self'"},
        {"frame-src", "'none'"},
        {"child-src", "'none'"},
        {"worker-src", "'none'"},
        {"object-src", "'none'"},
        {"base-uri", "'none'"},
        {"form-action", "'none'"},
        {"frame-ancestors", "'none'"},
    };
    EXPECT_EQ(directives(content_security_policy(hashes)), expected);
}

// Builds the real context from the embedded assets and the test's window grants, and checks each
// part against its own source: the config, the package, six assets, 96 granted commands from 12
// manifests, the icon, the scripts and the policy.
TEST(BuildAppContext, AssemblesTheContextFromItsParts) {
    auto built = build_app_context(AssetProvider::embedded(), test::WINDOW_GRANTS);
    ASSERT_TRUE(built.has_value()) << built.error();
    const AppContext& ctx = *built;
    EXPECT_EQ(ctx.config.windows[0].label, "main");
    EXPECT_EQ(ctx.package.version, (SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(ctx.assets.entries().size(), 6u);
    // These counts match the resolved-capability and manifest tests in the permissions suite, so a
    // change to the grants has to move both.
    EXPECT_EQ(ctx.authority.resolved().allowed_commands.size(), 96u);
    EXPECT_EQ(ctx.authority.manifests().size(), 12u);

    // The window icon: 32x32 RGBA with transparent corners and an opaque middle,
    // exactly the committed raw file.
    EXPECT_EQ(ctx.window_icon.width, 32u);
    EXPECT_EQ(ctx.window_icon.height, 32u);
    const auto& px = ctx.window_icon.rgba;
    EXPECT_EQ(std::string(px.begin(), px.end()), read_source("icons/32x32.rgba"));
    // The four corner pixels of a 32 by 32 image are at indices 0, 31, 992 and 1023, and each
    // pixel is 4 bytes with alpha last. For example, the bottom-left alpha is byte 992 * 4 + 3 =
    // 3971.
    for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) EXPECT_EQ(px[corner * 4 + 3], 0) << corner;
    // The centre pixel (16, 16) is index 16 * 32 + 16 = 528, so its alpha is byte 2115.
    EXPECT_EQ(px[(16 * 32 + 16) * 4 + 3], 255);

    // The three scripts, in injection order, exactly as written.
    EXPECT_EQ(ctx.scripts[0], read_source("src/context/scripts/shell_interface.js"));
    EXPECT_EQ(ctx.scripts[1], read_source("src/context/scripts/dialog.js"));
    EXPECT_EQ(ctx.scripts[2], read_source("src/context/scripts/opener.js"));
    // The first script is kept with its placeholder in place, so the stored text still contains
    // it.
    EXPECT_NE(ctx.scripts[0].find(SHELL_TOKEN_PLACEHOLDER), std::string_view::npos);

    // The policy carries the assets' script hash.
    const auto hashes = ctx.assets.hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    // The policy's script-src must carry exactly the one hash that the assets report for the start
    // page, after 'self'.
    EXPECT_EQ(directives(ctx.csp)["script-src"], "'self' " + std::string(hashes[0].text));
}

// Two builds from the same inputs must agree on the policy text and on the order in which the
// granted command keys are iterated, so the context carries nothing that varies between runs.
TEST(BuildAppContext, GivesTheSameContextOnEveryBuild) {
    auto a = build_app_context(AssetProvider::embedded(), test::WINDOW_GRANTS);
    auto b = build_app_context(AssetProvider::embedded(), test::WINDOW_GRANTS);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->csp, b->csp);
    std::vector<std::string> keys_a, keys_b;
    for (const auto& [k, g] : a->authority.resolved().allowed_commands) keys_a.push_back(k);
    for (const auto& [k, g] : b->authority.resolved().allowed_commands) keys_b.push_back(k);
    EXPECT_EQ(keys_a, keys_b);
}

// --- start-up ----------------------------------------------------------------

TEST(ContextStartup, BuildsOnItsOwnThreadWithAnEightMebibyteStack) {
    // The probe builder records, from inside the build, whether it runs on a thread other than the
    // test's and what stack size that thread was given. It then builds the real context, so the
    // start-up result can be checked too.
    const pthread_t starter = pthread_self();
    bool other_thread = false;
    std::size_t stack = 0;
    ContextBuilder probe = [&](AssetProvider assets) {
        other_thread = !pthread_equal(pthread_self(), starter);
        pthread_attr_t attr;
        // `pthread_getattr_np` is a GNU extension; if it fails, `stack` stays 0 and the size check
        // below fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
        }
        return build_app_context(assets, test::WINDOW_GRANTS);
    };
    auto ctx = start_app_context(AssetProvider::embedded(), platform::run_on_thread_with_stack, probe);
    ASSERT_TRUE(ctx.has_value()) << ctx.error().message;
    EXPECT_TRUE(other_thread);
    // 8 MiB is 8 * 1024 * 1024 = 8388608 bytes.
    EXPECT_EQ(stack, 8u * 1024u * 1024u);
    EXPECT_EQ(ctx->authority.resolved().allowed_commands.size(), 96u);
}

TEST(ContextStartup, AThreadThatCannotBeCreatedIsReported) {
    // A stack no system can give.
    bool ran = false;
    // A stack of 2^62 bytes cannot be reserved, so the real starter must return an error carrying
    // the system's "(os error N)" text, and must not run the body.
    const auto r = platform::run_on_thread_with_stack(std::size_t{1} << 62, "too-big", [&] { ran = true; });
    EXPECT_FALSE(r.has_value());
    EXPECT_FALSE(ran);
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();

    // A starter that always fails, so that `start_app_context` is seen to report the error without
    // ever calling the builder.
    ThreadStarter no_thread = [](std::size_t, std::string_view, const std::function<void()>&) -> Result<> {
        return fail("Resource temporarily unavailable (os error 11)");
    };
    bool built = false;
    ContextBuilder never = [&](AssetProvider a) {
        built = true;
        return build_app_context(a, test::WINDOW_GRANTS);
    };
    const auto ctx = start_app_context(AssetProvider::embedded(), no_thread, never);
    ASSERT_FALSE(ctx.has_value());
    EXPECT_FALSE(built);
    // The message puts a fixed prefix naming the 8MiB stack before the starter's own error text.
    EXPECT_EQ(ctx.error().exit_code, 101);
    EXPECT_EQ(ctx.error().message,
              "unable to create thread with 8MiB stack: Resource temporarily unavailable (os error 11)");
}

// A builder that returns an error and one that throws both come back as an error result. The
// returned error text, or the exception's `what()`, follows the same prefix.
TEST(ContextStartup, ABuilderThatFailsOrThrowsIsReported) {
    const ContextBuilder failing = [](AssetProvider) -> Result<AppContext> {
        return fail("invalid version number in \"0.x.0\"");
    };
    const ContextBuilder throwing = [](AssetProvider) -> Result<AppContext> {
        throw std::runtime_error("pattern did not parse");
    };
    struct Case {
        const ContextBuilder& builder;
        std::string message;
    } cases[] = {
        {failing, "the application context failed during its creation: invalid version number in \"0.x.0\""},
        {throwing, "the application context failed during its creation: pattern did not parse"},
    };
    for (const auto& c : cases) {
        const auto ctx = start_app_context(AssetProvider::embedded(), platform::run_on_thread_with_stack, c.builder);
        ASSERT_FALSE(ctx.has_value());
        EXPECT_EQ(ctx.error().exit_code, 101);
        EXPECT_EQ(ctx.error().message, c.message);
    }
}

TEST(ContextStartupDeathTest, FailuresEndTheProcessWithCode101AndOneLine) {
    // The threadsafe style re-runs the test binary for each death check, which start-up code that
    // starts threads needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ThreadStarter no_thread = [](std::size_t, std::string_view, const std::function<void()>&) -> Result<> {
        return fail("Cannot allocate memory (os error 12)");
    };
    const ContextBuilder failing = [](AssetProvider) -> Result<AppContext> { return fail("first line\nsecond line"); };
    const ContextBuilder builder = [](AssetProvider a) { return build_app_context(a, test::WINDOW_GRANTS); };
    // `run_context_startup` does not return on failure: it writes one line to standard error and
    // exits with 101. The pattern anchors that line at both ends.
    EXPECT_EXIT(run_context_startup(AssetProvider::embedded(), no_thread, builder), ::testing::ExitedWithCode(101),
                "^unable to create thread with 8MiB stack: Cannot allocate memory \\(os error 12\\)\n$");
    // A line break inside the error is turned into a space, so "first line\nsecond line" is
    // printed as "first line second line" on one line.
    EXPECT_EXIT(run_context_startup(AssetProvider::embedded(), platform::run_on_thread_with_stack, failing),
                ::testing::ExitedWithCode(101),
                "^the application context failed during its creation: first line second line\n$");
}

}  // namespace
}  // namespace halvorn

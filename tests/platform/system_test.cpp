/*
 * Tests three things: where the launcher keeps its data, how a path or an address becomes text the
 * desktop's default handler can open, and that the default set of system services is complete and
 * has a working clock.
 */
#include <gtest/gtest.h>

#include "platform/open_default.hpp"
#include "platform/system.hpp"

namespace halvorn::platform {
namespace {

TEST(AppDataDir, ConfigHomeElseHomeDotConfig) {
    // The first argument, the config home, wins only when it is a non-empty absolute path.
    // Otherwise the folder is built under the home value, and with no usable home there is no
    // folder at all.
    EXPECT_EQ(app_data_dir_from("/x/cfg", "/home/u"), std::filesystem::path("/x/cfg/com.swghalvorn.launcher"));
    EXPECT_EQ(app_data_dir_from(nullptr, "/home/u"), std::filesystem::path("/home/u/.config/com.swghalvorn.launcher"));
    EXPECT_EQ(app_data_dir_from("", "/home/u"), std::filesystem::path("/home/u/.config/com.swghalvorn.launcher"));
    EXPECT_EQ(app_data_dir_from("relative", "/home/u"),
              std::filesystem::path("/home/u/.config/com.swghalvorn.launcher"));
    EXPECT_EQ(app_data_dir_from(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(app_data_dir_from(nullptr, ""), std::nullopt);
}

TEST(DefaultHandlerUri, PathsBecomeFileAddressesAndAddressesStay) {
    EXPECT_EQ(default_handler_uri("/games/my client"), "file:///games/my%20client");
    // Only the space and the semicolon are percent-encoded in these paths; ampersands and
    // apostrophes are kept as they are.
    EXPECT_EQ(default_handler_uri("/games/a&b;'x'"), "file:///games/a&b%3B'x'");
    // Text that already carries a scheme passes through unchanged, and its own percent escapes are
    // not encoded a second time.
    EXPECT_EQ(default_handler_uri("https://discord.gg/a?b=1&c=%20"), "https://discord.gg/a?b=1&c=%20");
    // A relative path that looks like an address once its "./" is gone stays a path.
    const std::string relative = default_handler_uri("./mailto:x");
    EXPECT_TRUE(relative.starts_with("file:///")) << relative;
    EXPECT_TRUE(relative.ends_with("/mailto:x")) << relative;
}

TEST(DefaultSystemServices, AllServicesAreThereAndTheClockIsReal) {
    SystemServices services = default_system_services();
    ASSERT_TRUE(services.start_program && services.start_setup && services.open_with_default && services.now_ms);
    // The threshold only shows that now_ms reads a real clock rather than answering zero or a
    // small stub value.
    EXPECT_GT(services.now_ms(), 1700000000000ULL);
}

}  // namespace
}  // namespace halvorn::platform

// Inputs the fuzz targets found, each kept as a case of the ordinary suite.
#include <gtest/gtest.h>

#include "patch/version.hpp"
#include "settings/config.hpp"
#include "support/test_app.hpp"

namespace halvorn {
namespace {

// The reader refuses a number beyond a double's range with an out-of-range
// error, not a syntax error; it must still be the record's parse error answer,
// and the stored content version must stay.
TEST(FuzzRegressions, VersionRecordWithAnOverflowingNumberIsAParseErrorAnswer) {
    for (const char* record :
         {"88888E88888;88888888888", R"({"manifestVersion":"9","launcherVersion":1E400})", "-1e999"}) {
        SCOPED_TRACE(record);
        test::TestApp app;
        Config stored;
        stored.manifestVersion = "7";
        ASSERT_TRUE(save_config_file(app.handle(), stored));

        const Json answer = updates_answer(app.handle(), std::string(record));
        EXPECT_EQ(answer["currentVersion"], LAUNCHER_VERSION);
        EXPECT_EQ(answer["upToDate"], true);
        EXPECT_NE(answer.value("error", "").find("number overflow"), std::string::npos) << answer.dump();
        EXPECT_FALSE(answer.contains("manifestUpdated"));
        EXPECT_EQ(load_config(app.handle()).manifestVersion, "7");
    }
}

}  // namespace
}  // namespace halvorn

// The patch server's version record is outside input. Both checks must answer
// a well-formed object whatever it holds, and a content version the record
// announces must be the one the settings keep afterwards.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "patch/version.hpp"
#include "settings/config.hpp"

using namespace halvorn;

namespace {

fs::path folder;

void check_shape(const Json& answer) {
    if (!answer.is_object() || answer.value("currentVersion", Json()) != Json(LAUNCHER_VERSION)) std::abort();
    if (!answer.contains("upToDate") || !answer["upToDate"].is_boolean()) std::abort();
    // The shell sends it as text: that must never throw.
    (void)answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    folder = base / ("halvorn-fuzz-version-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    AppHandle app;
    app.app_data_dir = [] { return std::optional<fs::path>(folder); };

    const Json updates = updates_answer(app, body);
    check_shape(updates);
    if (updates.contains("manifestUpdated") && updates["manifestUpdated"] == Json(true)) {
        const Json record = Json::parse(body);
        if (load_config(app).manifestVersion != record["manifestVersion"].get<std::string>()) std::abort();
        if (updates["upToDate"] != Json(false)) std::abort();
    }
    check_shape(launcher_update_answer(body));
    return 0;
}

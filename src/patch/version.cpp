// The two version checks against the patch server's version record.
#include <string>

#include "core/json_reader.hpp"
#include "patch/commands.hpp"
#include "patch/http.hpp"
#include "patch/version.hpp"
#include "settings/config.hpp"

namespace halvorn {
namespace {

// Answers the member only when the record is an object and the member is a string; a missing key,
// a number or a record that is not an object all answer null, so each caller treats them alike as
// "not named".
const Json* text_member(const Json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return nullptr;
    return &*found;
}

// Used when the fetch itself failed: upToDate is true and latestVersion is the launcher's own
// version, so an unreachable server never prompts an update, while the error text keeps the
// fetch's reason.
Json unreachable_answer(const std::string& error) {
    return Json{{"currentVersion", LAUNCHER_VERSION},
                {"error", "Could not reach update server: " + error},
                {"latestVersion", LAUNCHER_VERSION},
                {"upToDate", true}};
}

// Both checks share this one fetch, bounded by the endpoint's version time-out and deadline and
// capped at MAX_SMALL_DOCUMENT_BYTES.
Result<std::string> fetch_version_record(const AppHandle& app) {
    const Endpoint& endpoint = app.endpoint;
    return http_get_shared(patch_url(endpoint, "/version.json"),
                           {endpoint.version_timeout, endpoint, endpoint.version_deadline}, MAX_SMALL_DOCUMENT_BYTES);
}

}  // namespace

Json check_for_updates(const AppHandle& app) { return updates_answer(app, fetch_version_record(app)); }

Json check_launcher_update(const AppHandle& app) { return launcher_update_answer(fetch_version_record(app)); }

Json updates_answer(const AppHandle& app, const Result<std::string>& body) {
    if (!body) return unreachable_answer(body.error());
    auto parsed = parse_json_document(*body);
    // A body that does not parse answers upToDate true with the parse error, and without
    // latestVersion or manifestUpdated.
    if (!parsed) return Json{{"currentVersion", LAUNCHER_VERSION}, {"error", parsed.error()}, {"upToDate", true}};
    const Json& record = *parsed;

    const Json* launcher = text_member(record, "launcherVersion");
    const Json* content = text_member(record, "manifestVersion");
    // A record that names no launcher version cannot announce a new launcher.
    const bool launcher_update = launcher && launcher->get_ref<const std::string&>() != LAUNCHER_VERSION;

    bool manifest_updated = false;
    if (content) {
        const std::string& server_version = content->get_ref<const std::string&>();
        const Config stored = load_config(app);
        // Any difference counts, not only a newer server version: stored "7" and server "6" still
        // sets manifestUpdated and stores "6".
        manifest_updated = stored.manifestVersion != server_version;
        if (manifest_updated)
            // A failed write is not reported: the answer stays the same.
            (void)update_config(app, [&](Config& config) { config.manifestVersion = server_version; });
    }

    // latestVersion falls back to the launcher's own version when the record names none; upToDate
    // needs both the launcher and the content to match.
    return Json{{"currentVersion", LAUNCHER_VERSION},
                {"latestVersion", launcher ? *launcher : Json(LAUNCHER_VERSION)},
                {"manifestUpdated", manifest_updated},
                {"upToDate", !launcher_update && !manifest_updated}};
}

Json launcher_update_answer(const Result<std::string>& body) {
    if (!body) return unreachable_answer(body.error());
    auto parsed = parse_json_document(*body);
    // Unlike updates_answer, an unparsable body answers with no error member, no downloadUrl and
    // no latestVersion.
    if (!parsed) return Json{{"currentVersion", LAUNCHER_VERSION}, {"upToDate", true}};
    const Json& record = *parsed;

    const Json* launcher = text_member(record, "launcherVersion");
    // Stays JSON null when the key is missing; a value that is present, of any type, is passed on
    // unchanged.
    Json download_url = nullptr;
    if (record.is_object()) {
        const auto found = record.find("launcherDownloadUrl");
        if (found != record.end()) download_url = *found;
    }
    return Json{{"currentVersion", LAUNCHER_VERSION},
                {"downloadUrl", download_url},
                {"latestVersion", launcher ? *launcher : Json(LAUNCHER_VERSION)},
                // Without a launcher version the record announces no new launcher.
                {"upToDate", !launcher || launcher->get_ref<const std::string&>() == LAUNCHER_VERSION}};
}

}  // namespace halvorn

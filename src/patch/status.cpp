/*
 * Builds the galaxy status answer. `get_server_status` fetches the status document, bounded to a
 * small size, and hands the result to `server_status_answer`. For each of the two galaxies, that
 * function takes online, players and uptime from the document's member of that galaxy's name.
 * Where the fetch or parse failed or the member is absent, it probes the galaxy's game port
 * instead and reports players as "?".
 */
#include "patch/status.hpp"

#include <optional>
#include <string>

#include "core/json_reader.hpp"
#include "patch/commands.hpp"
#include "patch/http.hpp"
#include "platform/socket.hpp"

namespace halvorn {
namespace {

struct Galaxy {
    const char* name;
    std::uint16_t port;
};

Json member_or_null(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    // A non-object or a missing key gives null, so the comparisons that follow simply fail instead
    // of throwing.
    return found == object.end() ? Json(nullptr) : *found;
}

}  // namespace

bool probe_port(std::string_view host, std::uint16_t port, std::chrono::milliseconds timeout) {
    // Host and port are joined as "host:port" for the probe.
    return platform::probe_tcp(std::string(host) + ":" + std::to_string(port), timeout);
}

Json get_server_status(const AppHandle& app, const PatchOptions& options) {
    const Endpoint& endpoint = app.endpoint;
    return server_status_answer(
        app, options,
        http_get(status_url(endpoint), {endpoint.status_timeout, endpoint, endpoint.status_deadline},
                 MAX_SMALL_DOCUMENT_BYTES));
}

Json server_status_answer(const AppHandle& app, const PatchOptions& options, const Result<std::string>& body) {
    const Endpoint& endpoint = app.endpoint;
    std::optional<Json> document;
    if (body) {
        auto parsed = parse_json_document(*body);
        if (parsed) document = std::move(*parsed);
    }

    const Galaxy galaxies[] = {{"Vessar", options.galaxy_ports.vessar}, {"TC-Orrin", options.galaxy_ports.tc_orrin}};
    Json answer = Json::object();
    for (const Galaxy& galaxy : galaxies) {
        bool online = false;
        Json players, raw_uptime;
        if (document && document->is_object() && document->contains(galaxy.name)) {
            const Json& member = (*document)[galaxy.name];
            // Only a JSON true counts as online; a string "true" or the number 1 does not.
            online = member_or_null(member, "online") == Json(true);
            players = member_or_null(member, "players");
            raw_uptime = member_or_null(member, "uptime");
        } else {
            // The probes run one after the other, each bounded on its own.
            online = probe_port(endpoint.host, galaxy.port, endpoint.probe_timeout);
            players = "?";
        }
        Json uptime = nullptr;
        // Uptime is shown only for an online galaxy, with "--" when none is known; a galaxy found
        // online by probe always gets "--".
        if (online) uptime = raw_uptime.is_null() ? Json("--") : raw_uptime;
        answer[galaxy.name] = Json{{"online", online}, {"players", players}, {"uptime", uptime}};
    }
    return answer;
}

}  // namespace halvorn

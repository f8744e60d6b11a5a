#pragma once
// The launcher's settings record: its fields, each once in one table, and the
// record as JSON (the page's object and array forms, the settings file's bytes).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_handle.hpp"

namespace halvorn {

// The keys and their order (the file's and the array form's) are those of
// CONFIG_FIELDS, which every reader and writer walks.
struct Config {
    std::string clientPath;
    std::string clientExeName;
    std::uint32_t fps = 60;
    std::uint32_t ramMb = 2048;
    std::uint32_t cameraZoom = 64;
    bool multiInstance = false;
    bool hasInstalled = false;
    bool saveUsername = false;
    std::string savedUsername;
    std::optional<std::string> manifestVersion;

    bool operator==(const Config&) const = default;
};

// Each field once: its key and its member, whose type is its kind.
using FieldMember =
    std::variant<std::string Config::*, std::uint32_t Config::*, bool Config::*, std::optional<std::string> Config::*>;

struct ConfigField {
    std::string_view key;
    FieldMember member;
};

inline constexpr auto CONFIG_FIELDS = std::to_array<ConfigField>({
    {"clientPath", &Config::clientPath},
    {"clientExeName", &Config::clientExeName},
    {"fps", &Config::fps},
    {"ramMb", &Config::ramMb},
    {"cameraZoom", &Config::cameraZoom},
    {"multiInstance", &Config::multiInstance},
    {"hasInstalled", &Config::hasInstalled},
    {"saveUsername", &Config::saveUsername},
    {"savedUsername", &Config::savedUsername},
    {"manifestVersion", &Config::manifestVersion},
});

// The index of the field with this key, if any.
std::optional<std::size_t> match_config_field(std::string_view key);

// One JSON value as the field readers see it; nothing is converted.
struct FieldValue {
    enum class Kind : std::uint8_t { string, unsigned_integer, boolean, null, other } kind = Kind::other;
    std::string text;
    std::uint64_t number = 0;
    bool flag = false;

    static FieldValue of(Kind k) {
        FieldValue v;
        v.kind = k;
        return v;
    }
};

// Sets the field when the value is of its kind (a number only when it fits
// 32 bits); false, the record unchanged, otherwise.
bool assign_field(Config& config, std::size_t field, const FieldValue& value);

// The record readers over a value already parsed: an object read by key, an
// array read by position, missing keys taking the defaults.
Result<Config> read_config_map(const Json& object);
Result<Config> read_config_seq(const Json& array);

// The record as the page sees it (keys sorted).
Json config_to_json(const Config& config);
// The exact bytes of the settings file for a record.
std::string config_file_text(const Config& config);

}  // namespace halvorn

// The settings file is outside input: any bytes may be in it. Whatever the
// reader accepts must come back unchanged through the bytes the launcher
// writes and through the page's form of the record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/config.hpp"
#include "settings/config_reader.hpp"

using namespace halvorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto config = read_config_json(text)) {
        const auto again = read_config_json(config_file_text(*config));
        if (!again || !(*again == *config)) std::abort();
        const auto from_page = read_config_map(config_to_json(*config));
        if (!from_page || !(*from_page == *config)) std::abort();
    }

    // The same bytes as the page's argument of `save_config`: an object or an array.
    const Json json = Json::parse(text, nullptr, false);
    if (!json.is_discarded()) {
        (void)read_config_map(json);
        (void)read_config_seq(json);
    }
    return 0;
}

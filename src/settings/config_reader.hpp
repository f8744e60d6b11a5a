#pragma once
// The settings file's text read strictly: the rules the parsed value would
// hide (a key given twice, "-0" or "60.0" for an integer, a byte-order mark)
// still make the text no record.
#include <string_view>

#include "settings/config_record.hpp"

namespace halvorn {

Result<Config> read_config_json(std::string_view text);

}  // namespace halvorn

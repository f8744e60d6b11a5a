#pragma once
// The `{success, error}` answers of the commands that do one thing and say
// whether it was done.
#include <string_view>

#include "core/app_handle.hpp"

namespace halvorn {

// {"success": true}
Json success_answer();
// {"success": false, "error": message}
Json failure_answer(std::string_view message);
// The one or the other, for what a step gave back.
Json answer_of(const Result<>& done);

}  // namespace halvorn

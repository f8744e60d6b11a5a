#pragma once
// The two version checks' answers for a version record already fetched (its
// text, or why it could not be fetched), apart from the fetch.
#include <string>

#include "core/app_handle.hpp"

namespace halvorn {

// `check_for_updates`: records a changed content version in the settings.
Json updates_answer(const AppHandle& app, const Result<std::string>& body);
// `check_launcher_update`.
Json launcher_update_answer(const Result<std::string>& body);

}  // namespace halvorn

/*
 * Builds the JSON answers of one-step commands: success alone, or failure carrying the error text.
 */
#include "settings/answer.hpp"

namespace halvorn {

Json success_answer() { return Json{{"success", true}}; }

Json failure_answer(std::string_view message) { return Json{{"success", false}, {"error", message}}; }

Json answer_of(const Result<>& done) { return done ? success_answer() : failure_answer(done.error()); }

}  // namespace halvorn

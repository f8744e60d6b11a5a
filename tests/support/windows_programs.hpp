#pragma once
// Whole Windows programs for the tests that start, copy or download one: a
// console "hello" built with MinGW-w64 for each machine (tests/fixtures/windows).
#include <string>

namespace halvorn::test {

// The 64-bit (x86-64) program's bytes.
const std::string& windows_program_64();
// The 32-bit (i386) program's bytes.
const std::string& windows_program_32();

}  // namespace halvorn::test

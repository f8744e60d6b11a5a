/*
 * Reads each fixture program from the test fixtures folder on its first call, and returns the same
 * cached bytes after that.
 */
#include "support/windows_programs.hpp"

#include "support/temp_dir.hpp"

namespace halvorn::test {

const std::string& windows_program_64() {
    // This is a function-local static, so the file is read only once, and concurrent first calls
    // wait for that read to finish.
    static const std::string bytes = read_file(HALVORN_TEST_FIXTURES "/windows/hello-x86-64.exe");
    return bytes;
}

const std::string& windows_program_32() {
    static const std::string bytes = read_file(HALVORN_TEST_FIXTURES "/windows/hello-i686.exe");
    return bytes;
}

}  // namespace halvorn::test

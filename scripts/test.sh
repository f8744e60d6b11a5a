#!/usr/bin/env bash
# Sets up a fresh machine, checks the sources' format, builds everything, runs
# clang-tidy over src/ and runs every test: the native unit and integration
# tests (also under the sanitizers), the page tests in Chromium, the end-to-end
# tests of the real window under Xvfb and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

# The C++ sources in the project's format, the scripts clean under shellcheck.
git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run -Werror
git ls-files -z -- '*.sh' | xargs -0 shellcheck

# Every warning is an error in the tested build.
build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -DLAUNCHER_AUTOMATION=ON -DLAUNCHER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
# clang-tidy's checks (.clang-tidy) over the project's own sources, after the
# build so that the generated sources they include exist; any finding fails.
git ls-files -z -- 'src/*.cpp' | xargs -0 -P"$(nproc)" -n4 clang-tidy-19 -p "$build" --quiet
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'serial'
ctest --test-dir "$build" --output-on-failure -L 'serial'

# The native tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the window's end-to-end tests only in the build above).
sanitize=${SANITIZE_BUILD_DIR:-build/sanitize}
cmake -S . -B "$sanitize" -DLAUNCHER_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$sanitize" -j"$(nproc)"
ctest --test-dir "$sanitize" --output-on-failure -j"$(nproc)" -LE 'e2e|layers'

# The threaded parts under ThreadSanitizer: the task pool, the dispatcher, the
# bridge without a window, and the transfers against the loopback server.
tsan=${TSAN_BUILD_DIR:-build/tsan}
cmake -S . -B "$tsan" -DLAUNCHER_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target shell_tests command_list_tests patch_tests
for suite in shell patch; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$tsan/tests/$suite" --output-on-failure -j"$(nproc)"
done

(cd tests/page && npm run lint && npm test)
bash tests/fuzz/smoke.sh

#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the native
# unit and integration tests (also under the sanitizers), the page tests in
# Chromium, the end-to-end tests of the real window under Xvfb and a short run
# of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -DLAUNCHER_AUTOMATION=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'serial' 
ctest --test-dir "$build" --output-on-failure -L 'serial'

# The native tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the window's end-to-end tests only in the build above).
sanitize=${SANITIZE_BUILD_DIR:-build/sanitize}
cmake -S . -B "$sanitize" -DLAUNCHER_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$sanitize" -j"$(nproc)"
ctest --test-dir "$sanitize" --output-on-failure -j"$(nproc)" -LE 'e2e|layers'

if [ -f tests/page/package.json ]; then
  (cd tests/page && npm test)
fi
if [ -x tests/fuzz/smoke.sh ]; then
  bash tests/fuzz/smoke.sh
fi

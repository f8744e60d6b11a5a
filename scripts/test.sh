#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test: the native
# unit and integration tests, the page tests in Chromium and the end-to-end
# tests of the real window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${BUILD_DIR:-build/test}
cmake -S . -B "$build" -DLAUNCHER_AUTOMATION=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE 'serial' 
ctest --test-dir "$build" --output-on-failure -L 'serial'

if [ -f tests/page/package.json ]; then
  (cd tests/page && npm test)
fi
if [ -x tests/fuzz/smoke.sh ]; then
  bash tests/fuzz/smoke.sh
fi

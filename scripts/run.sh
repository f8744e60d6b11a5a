#!/usr/bin/env bash
# Sets up a fresh machine, builds the launcher and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target halvorn-launcher
exec build/release/src/halvorn-launcher "$@"

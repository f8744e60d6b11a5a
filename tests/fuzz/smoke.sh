#!/usr/bin/env bash
# A short run of every fuzz target, so that a regression shows at once.
set -euo pipefail
exec bash "$(dirname "$0")/run.sh" "${FUZZ_SMOKE_SECONDS:-20}"

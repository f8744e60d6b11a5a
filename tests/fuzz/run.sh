#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) into build/fuzz and runs every target for the given number of
# seconds, at most FUZZ_JOBS (default 4) at once. Each target starts from its
# committed seeds in tests/fuzz/corpus/<target>/ and grows a working corpus in
# build/fuzz/corpus/<target>/; a crash, hang, leak or sanitizer report lands in
# build/fuzz/findings/<target>/ and makes the script fail.
#   tests/fuzz/run.sh <seconds> [target...]
#   tests/fuzz/run.sh --configure    only configures build/fuzz (its compile commands)
#   tests/fuzz/run.sh --build        only configures and builds the targets
set -euo pipefail
cd "$(dirname "$0")/../.."

usage="usage: tests/fuzz/run.sh <seconds> [target...] | --configure | --build"
seconds=${1:?$usage}
shift
case $seconds in
  --configure | --build) ;;
  '' | *[!0-9]*)
    echo "$usage" >&2
    exit 2
    ;;
esac
jobs=${FUZZ_JOBS:-4}
build=build/fuzz
cxx=${FUZZ_CXX:-clang++-22}
cc=${FUZZ_CC:-clang-22}

# A folder configured from another source folder (the fuzz targets were once a
# project of their own) is configured afresh; its corpus and findings stay.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# The launcher's own project and layer libraries, built with clang for libFuzzer
# at -O1 with line tables, which a report's stack needs (the build type's
# flags, which the project would otherwise set to its default's -O2 -g -DNDEBUG).
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_FLAGS= -DCMAKE_C_FLAGS= \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DLAUNCHER_FUZZ=ON >/dev/null
[ "$seconds" = --configure ] && exit 0
if ! cmake --build "$build" -j"$(nproc)" --target fuzz_targets >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log"
  exit 1
fi
[ "$seconds" = --build ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(settings_reader cfg_value manifest_paths http_response download_response version_record
           status_document invocation asset_decoder)
fi

run_one() {
  local target=$1 seconds=$2 build=$3
  local corpus=$build/corpus/$target findings=$build/findings/$target log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # Responses may be longer than a header block may be.
  local max_len=4096
  case $target in http_response|download_response) max_len=16384 ;; esac
  local status=0
  "$build/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "tests/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    echo "FAIL $target (exit $status, after ${runs:-?} executions): see $log"
    grep -m3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" || true
    return 1
  fi
  echo "ok   $target: ${runs:-?} executions in ${seconds} s"
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"

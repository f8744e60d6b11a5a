#!/usr/bin/env bash
# Sets up a fresh machine, checks every tracked source, builds everything and
# runs every test: the native unit and integration tests (also under the
# sanitizers), the page tests in Chromium, the end-to-end tests of the real
# window under Xvfb and a short run of every fuzz target.
#
# The main build comes first (clang-tidy starts beside it); the main build's
# tests then run while the other builds (AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer, the fuzz targets, all at once)
# go on beside them. What runs beside runs at a low priority, so that it takes
# mostly the processors the stages in front leave; each later stage waits for
# what it needs. Every stage prints its time at its end, the wall clock and
# the CPU time of what it ran, and the command ends with all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=$(nproc)
# Every build here is made by make, whatever generator the caller's
# environment names: the other builds share one make's job slots (below).
export CMAKE_GENERATOR="Unix Makefiles"
build=${BUILD_DIR:-build/test}
sanitize=${SANITIZE_BUILD_DIR:-build/sanitize}
tsan=${TSAN_BUILD_DIR:-build/tsan}
# The stages' times, and the logs and exit statuses of those that run beside.
logs=$build/stages
started=$SECONDS

# `stage NAME COMMAND...`: runs the command (a function too), then tells the
# stage's times; a failing command fails the stage.
stage() {
  local name=$1
  shift
  local TIMEFORMAT="== stage $name: %0lR (CPU %0lU user, %0lS system)"
  { time "$@" 2>&3; } 3>&2 2>>"$logs/times"
  grep "^== stage $name:" "$logs/times" | tail -n 1
}

# `beside NAME COMMAND...`: runs the stage in the background at a low
# priority, into its own log: the builds the later stages wait for above
# clang-tidy, which only the end of the command waits for, and both far below
# the stages in front. Their disk access is best-effort at the lowest level,
# not the idle class, which a busy disk can starve. `await NAME` waits for it
# and tells its times, or the end of its log when it failed. The stage runs as
# a grandchild, in a process group of its own that the end of the command
# ends: this shell never reaps it, so its CPU time is not counted again in the
# stage in front that was running when it ended.
declare -A lane
declare -A niceness=([builds]=10 [clang-tidy]=19)
beside() {
  local name=$1
  shift
  set -m
  (
    (
      trap 'echo $? >"$logs/$name.status"' EXIT
      renice -n "${niceness[$name]:-19}" -p "$BASHPID" >/dev/null
      ionice -c 2 -n 7 -p "$BASHPID" 2>/dev/null || true
      stage "$name" "$@"
    ) >"$logs/$name.log" 2>&1 &
  ) &
  lane[$name]=$!
  wait "$!"
  set +m
}
await() {
  local name=$1
  while [ ! -e "$logs/$name.status" ] && kill -0 -- "-${lane[$name]}" 2>/dev/null; do sleep 1; done
  local status
  status=$(cat "$logs/$name.status" 2>/dev/null || echo "lost")
  if [ "$status" != 0 ]; then
    tail -n 100 "$logs/$name.log"
    echo "stage $name failed (exit $status); its whole log: $logs/$name.log"
    return 1
  fi
  echo "$(grep "^== stage $name:" "$logs/$name.log"), beside the stages since its start"
}

finish() {
  local status=$?
  for name in "${!lane[@]}"; do
    [ -e "$logs/$name.status" ] || kill -TERM -- "-${lane[$name]}" 2>/dev/null || true
  done
  echo "== the stages' times (those beside others overlapped them):"
  cat "$logs/times" 2>/dev/null || true
  if [ "$status" -eq 0 ]; then
    echo "== the whole test command passed in $(((SECONDS - started) / 60))m$(((SECONDS - started) % 60))s"
  else
    echo "== the test command FAILED after $(((SECONDS - started) / 60))m$(((SECONDS - started) % 60))s"
  fi
}

# Every warning is an error in the tested build, built with GCC at -O2 and
# line tables only (-g1: backtraces and reports name lines, at three quarters
# of the compile time of -g). The sanitizers' builds are built with clang:
# about half GCC's compile time for the same instrumented build, and a second
# compiler's warnings over every source. They optimise less (-O1 -g1).
configure() {
  local light=(-DCMAKE_CXX_COMPILER=clang++-22 -DCMAKE_C_COMPILER=clang-22 -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
  # All at once, each into a folder of its own.
  local pids=() pid status=0
  cmake -S . -B "$build" -DLAUNCHER_AUTOMATION=ON -DLAUNCHER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null &
  pids+=($!)
  cmake -S . -B "$sanitize" -DLAUNCHER_SANITIZE=ON "${light[@]}" >/dev/null &
  pids+=($!)
  cmake -S . -B "$tsan" -DLAUNCHER_TSAN=ON "${light[@]}" >/dev/null &
  pids+=($!)
  bash tests/fuzz/run.sh --configure &
  pids+=($!)
  # The benchmarks, a project of their own, only for clang-tidy's compile commands.
  cmake -S bench -B build/bench -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null &
  pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return "$status"
}

# clang-tidy's checks (.clang-tidy; tests/.clang-tidy for the tests) over every
# tracked .cpp of src/, tests/, tools/ and bench/, each through the compile
# commands of the build it belongs to (scripts/tidy.py precompiles the outside
# headers for it); any finding fails.
tidy() {
  local sources
  mapfile -d '' sources < <(git ls-files -z -- 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
  python3 scripts/tidy.py --out "$logs/tidy" --jobs "$jobs" "$build" build/fuzz build/bench -- "${sources[@]}"
}

# The other builds, all at once: the sanitizers' two (only the test programs
# that run in them) and the fuzz targets. Each alone leaves most processors
# idle while it links its programs and waits for its precompiled headers; the
# three share one make's job slots, so together they run no more compilers at
# once than one build did (on two cores, three builds of two jobs each held
# back a window test's start-up past its bound).
other_builds() {
  make --no-print-directory -j"$jobs" -f - <<MAKE
all: sanitize tsan fuzz
sanitize:
	+\$(MAKE) -C $sanitize native_tests
tsan:
	+\$(MAKE) -C $tsan shell_tests command_list_tests patch_tests
fuzz:
	+\$(MAKE) -C build/fuzz fuzz_targets
.PHONY: all sanitize tsan fuzz
MAKE
}

# The native tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (the window's end-to-end tests only in the main
# build); then the threaded parts under ThreadSanitizer: the task pool, the
# dispatcher, the bridge without a window, and the transfers against the
# loopback server.
sanitizers() {
  ctest --test-dir "$sanitize" --output-on-failure -j"$jobs" -L native
  local suite
  for suite in shell patch; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir "$tsan/tests/$suite" --output-on-failure -j"$jobs"
  done
}

rm -rf "$logs"
mkdir -p "$logs"
trap finish EXIT
stage lint bash scripts/lint.sh
stage configure configure
beside clang-tidy tidy
stage build cmake --build "$build" -j"$jobs"
beside builds other_builds
stage native ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE 'serial'
stage serial ctest --test-dir "$build" --output-on-failure -L 'serial'
stage page env BUILD_DIR="$build" npm --prefix tests/page test
await builds
stage sanitizers sanitizers
# Alone: beside the sanitizers' tests or the page tests the fuzz targets ran a
# quarter to a hundredth of their executions in their 20 seconds.
stage fuzz env FUZZ_JOBS="$jobs" bash tests/fuzz/smoke.sh
await clang-tidy

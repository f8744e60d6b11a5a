#!/usr/bin/env bash
# Peak resident memory of the launcher's manifest fetch and reader for four
# hostile documents of about 62 MB (under the 64 MiB response cap), each read
# by a process of its own from the bench's loopback server.
#   bash bench/manifest_memory.sh        (WORK=/tmp by default; about 250 MB)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench-release}

echo "building in Release into $build ..." >&2
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target bench_server bench_manifest_memory >"$build.build.log" 2>&1 ||
  { tail -40 "$build.build.log" >&2; exit 1; }

work=$(mktemp -d "${WORK:-/tmp}/halvorn-manifest.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench_manifest_memory" generate "$work" >&2
for name in empty-objects zeros deep-nesting unclosed; do
  fifo=$work/port.$name
  mkfifo "$fifo"
  "$build/bench_server" "$work/$name" >"$fifo" &
  server_pid=$!
  read -r port <"$fifo"
  rm -f "$fifo"
  printf '%-14s %s\n' "$name" "$("$build/bench_manifest_memory" measure "$port")"
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
done

#!/usr/bin/env bash
# Builds the benchmarks in Release and prints, for each row, the launcher's
# figure, the reference tool's figure and their ratio, all from this one run.
# Every timed side is a whole process started the same way; each pair runs
# ROUNDS times interleaved. A row shows the median round of each side with the
# range of all its rounds (min-max), and the ratio of the two medians.
#   bash bench/run.sh            (ROUNDS=5, WORK=/tmp by default)
#   ROWS="scan" bash bench/run.sh   only the rows named (download copy scan install window taps)
# "taps" is ten scans of 2,000 entries tapped 150 ms apart in the real window,
# beside Orca 43 and without a screen reader (needs orca and dbus-run-session;
# its Orca runs wait for /tmp/orca.lock): whether the page was loaded again,
# and its invocation round-trips.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench-release}
rounds=${ROUNDS:-5}
wanted=" ${ROWS:-download copy scan install window taps} "
want() { [[ $wanted == *" $1 "* ]]; }

echo "building in Release into $build ..." >&2
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build.build.log" 2>&1 || { tail -40 "$build.build.log" >&2; exit 1; }

work=$(mktemp -d "${WORK:-/tmp}/halvorn-bench.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

ops=$build/bench_ops

now_ns() { date +%s%N; }
# Runs a command, prints its wall time in seconds; the command's own output
# goes to $work/last.log. A failing command stops the benchmark.
time_cmd() {
  local start end
  start=$(now_ns)
  if ! "$@" >"$work/last.log" 2>&1; then
    echo "FAILED: $*" >&2
    cat "$work/last.log" >&2
    exit 1
  fi
  end=$(now_ns)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}
# median min max of the numbers given
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'; }

start_server() {  # ROOT -> sets server_port
  local fifo=$work/server.$RANDOM
  mkfifo "$fifo"
  "$build/bench_server" "$1" >"$fifo" &
  pids+=($!)
  read -r server_port <"$fifo"
  rm -f "$fifo"
}

rows=()
# row NAME HOW TRANSFORM COMPARED-AS: the rounds' wall times of each side are in
# the arrays ours_t and ref_t; TRANSFORM turns seconds into the row's figure
# (mibps BYTES, ms or s). Each side prints "median (min-max)"; the ratio is
# of the medians.
row() {
  local name=$1 how=$2 compared=$3 o r
  read -r o_med o_min o_max < <(spread "${ours_t[@]}")
  read -r r_med r_min r_max < <(spread "${ref_t[@]}")
  o="$($how "$o_med") ($($how "$o_min")-$($how "$o_max"))"
  r="$($how "$r_med") ($($how "$r_min")-$($how "$r_max"))"
  # Throughput rows show the fastest round as their max, so swap the range.
  if [[ $how == mibps* ]]; then
    o="$($how "$o_med") ($($how "$o_max")-$($how "$o_min"))"
    r="$($how "$r_med") ($($how "$r_max")-$($how "$r_min"))"
  fi
  rows+=("$(printf '%-34s %24s %24s %8s   %s' "$name" "$o" "$r" \
    "$(awk -v a="$($how "$o_med")" -v b="$($how "$r_med")" 'BEGIN { printf "%.2f", a / b }')" "$compared")")
  echo "${rows[-1]}" >&2
}
mibps() { awk -v bytes="$big_bytes" -v s="$1" 'BEGIN { printf "%.0f", bytes / 1048576 / s }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
secs() { awk -v s="$1" 'BEGIN { printf "%.3f", s }'; }

echo "generating files in $work ..." >&2
# shellcheck disable=SC2086 # one word per row
python3 "$here/make_files.py" "$work" $wanted >&2
sync

# --- download and copy, one 512 MiB file --------------------------------------
if want download || want copy; then
start_server "$work/serve"
url="http://127.0.0.1:$server_port/big.bin"
big_bytes=$(stat -c %s "$work/serve/big.bin")
cat "$work/serve/big.bin" >/dev/null  # warm
fi

if want download; then
ours_t=() ref_t=()
for _ in $(seq "$rounds"); do
  rm -f "$work/out/dl-ours.bin" "$work/out/dl-ref.bin"; sync
  ours_t+=("$(time_cmd "$ops" download "$url" "$work/out/dl-ours.bin")")
  cmp -s "$work/serve/big.bin" "$work/out/dl-ours.bin" || { echo "download differs" >&2; exit 1; }
  rm -f "$work/out/dl-ours.bin"; sync
  ref_t+=("$(time_cmd curl -sS -o "$work/out/dl-ref.bin" "$url")")
done
row "download 512 MiB (MiB/s)" mibps "ours/curl -o, goal >= 0.90"
fi

if want copy; then
ours_t=() ref_t=()
for _ in $(seq "$rounds"); do
  rm -f "$work/out/cp-ours.bin" "$work/out/cp-ref.bin"; sync
  ours_t+=("$(time_cmd "$ops" copy "$work/serve/big.bin" "$work/out/cp-ours.bin")")
  rm -f "$work/out/cp-ours.bin"; sync
  ref_t+=("$(time_cmd cp "$work/serve/big.bin" "$work/out/cp-ref.bin")")
done
rm -f "$work/out/"*.bin
row "copy 512 MiB (MiB/s)" mibps \
  "ours/cp, goal >= 0.90"
fi

# --- full scan, 20,000 manifest entries -----------------------------------------
if want scan; then
start_server "$work/scan-serve"
scan_port=$server_port
"$ops" config "$work/scan-data" "$work/scan-client"
find "$work/scan-client" -type f -printf '%s\n' >/dev/null  # warm
ours_t=() ref_t=()
for _ in $(seq "$rounds"); do
  ours_t+=("$(time_cmd "$ops" scan "$work/scan-data" "$scan_port")")
  ref_t+=("$(time_cmd find "$work/scan-client" -type f -printf '%s\n')")
done
row "scan 20,000 entries (ms)" ms "ours/find -printf %s, goal <= 2.00"
fi

# --- install: 2,000 files / 1 GiB to copy, 200 files to patch ------------------
if want install; then
start_server "$work/install-serve"
install_port=$server_port
cat "$work"/install-source/* >/dev/null  # warm
curl_args=()
while read -r name; do
  curl_args+=(-o "$work/install-ref/$name" "http://127.0.0.1:$install_port/files/$name")
done <"$work/install-patch-names.txt"
curl_args+=(-o "$work/install-ref/SWGEmu.exe" "http://127.0.0.1:$install_port/client-exe/SWGEmu.exe")
reference_install() {
  cp -r "$work/install-source" "$work/install-ref" && curl -sS --create-dirs "${curl_args[@]}"
}
ours_t=() ref_t=()
for _ in $(seq "$rounds"); do
  rm -rf "$work/install-ours" "$work/install-ref" "$work/install-data"; sync
  ours_t+=("$(time_cmd "$ops" install "$work/install-data" "$work/install-source" "$work/install-ours" "$install_port")")
  rm -rf "$work/install-ours"; sync
  ref_t+=("$(time_cmd reference_install)")
done
rm -rf "$work/install-ours" "$work/install-ref"
row "install 1 GiB + 200 patched (s)" secs "ours/(cp -r + curl), goal <= 1.25 (0.8 of the rate)"
fi

# --- event delivery, start-up and tapped scans in the real window -------------
sections=""
want window && sections+=" window"
want taps && sections+=" taps"
if [[ -n $sections ]] && [[ -x "$build/bench_events" ]] && command -v xvfb-run >/dev/null; then
  bash "$here/window_rows.sh" "$build" "$work" "$root" "$sections" >"$work/window_rows.txt" || { echo "window rows failed" >&2; exit 1; }
  while IFS= read -r line; do rows+=("$line"); done <"$work/window_rows.txt"
fi

echo
printf '%-34s %24s %24s %8s   %s\n' "row" "ours: median (range)" "reference" "ratio" "compared as"
for line in "${rows[@]}"; do echo "$line"; done

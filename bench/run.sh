#!/usr/bin/env bash
# Builds the benchmarks in Release and prints, for each row, the launcher's
# figure, the reference tool's figure and their ratio, all from this one run.
# Every timed side is a whole process started the same way; each pair runs
# ROUNDS times interleaved, and the best round of each side counts.
#   bash bench/run.sh            (ROUNDS=3, WORK=/tmp by default)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench-release}
rounds=${ROUNDS:-3}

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
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }

start_server() {  # ROOT -> sets server_port
  local fifo=$work/server.$RANDOM
  mkfifo "$fifo"
  "$build/bench_server" "$1" >"$fifo" &
  pids+=($!)
  read -r server_port <"$fifo"
  rm -f "$fifo"
}

rows=()
# row NAME OURS REF UNIT KIND GOAL: KIND "rate" compares throughputs (ours/ref,
# higher is better), "time" compares times (ours/ref, lower is better).
row() {
  rows+=("$(printf '%-34s %14s %14s %8s   %s' "$1" "$2 $4" "$3 $4" \
    "$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.2f", a / b }')" "$5")")
  echo "${rows[-1]}" >&2
}
mibps() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1048576 / s }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }

echo "generating files in $work ..." >&2
python3 "$here/make_files.py" "$work" >&2
sync

# --- download and copy, one 512 MiB file --------------------------------------
start_server "$work/serve"
url="http://127.0.0.1:$server_port/big.bin"
big_bytes=$(stat -c %s "$work/serve/big.bin")
cat "$work/serve/big.bin" >/dev/null  # warm
best_ours=999 best_ref=999
for _ in $(seq "$rounds"); do
  rm -f "$work/out/dl-ours.bin" "$work/out/dl-ref.bin"; sync
  t=$(time_cmd "$ops" download "$url" "$work/out/dl-ours.bin"); best_ours=$(min "$best_ours" "$t")
  cmp -s "$work/serve/big.bin" "$work/out/dl-ours.bin" || { echo "download differs" >&2; exit 1; }
  rm -f "$work/out/dl-ours.bin"; sync
  t=$(time_cmd curl -sS -o "$work/out/dl-ref.bin" "$url"); best_ref=$(min "$best_ref" "$t")
done
row "download 512 MiB (MiB/s)" "$(mibps "$big_bytes" "$best_ours")" "$(mibps "$big_bytes" "$best_ref")" "" \
  "ours/curl -o, goal >= 0.90"

best_ours=999 best_ref=999
for _ in $(seq "$rounds"); do
  rm -f "$work/out/cp-ours.bin" "$work/out/cp-ref.bin"; sync
  t=$(time_cmd "$ops" copy "$work/serve/big.bin" "$work/out/cp-ours.bin"); best_ours=$(min "$best_ours" "$t")
  rm -f "$work/out/cp-ours.bin"; sync
  t=$(time_cmd cp "$work/serve/big.bin" "$work/out/cp-ref.bin"); best_ref=$(min "$best_ref" "$t")
done
rm -f "$work/out/"*.bin
row "copy 512 MiB (MiB/s)" "$(mibps "$big_bytes" "$best_ours")" "$(mibps "$big_bytes" "$best_ref")" "" \
  "ours/cp, goal >= 0.90"

# --- full scan, 20,000 manifest entries -----------------------------------------
start_server "$work/scan-serve"
scan_port=$server_port
"$ops" config "$work/scan-data" "$work/scan-client"
find "$work/scan-client" -type f -printf '%s\n' >/dev/null  # warm
best_ours=999 best_ref=999
for _ in $(seq "$rounds"); do
  t=$(time_cmd "$ops" scan "$work/scan-data" "$scan_port"); best_ours=$(min "$best_ours" "$t")
  t=$(time_cmd find "$work/scan-client" -type f -printf '%s\n'); best_ref=$(min "$best_ref" "$t")
done
row "scan 20,000 entries (ms)" "$(ms "$best_ours")" "$(ms "$best_ref")" "" "ours/find -printf %s, goal <= 2.00"

# --- install: 2,000 files / 1 GiB to copy, 200 files to patch ------------------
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
best_ours=999 best_ref=999
for _ in $(seq "$rounds"); do
  rm -rf "$work/install-ours" "$work/install-ref" "$work/install-data"; sync
  t=$(time_cmd "$ops" install "$work/install-data" "$work/install-source" "$work/install-ours" "$install_port")
  best_ours=$(min "$best_ours" "$t")
  rm -rf "$work/install-ours"; sync
  t=$(time_cmd reference_install); best_ref=$(min "$best_ref" "$t")
done
rm -rf "$work/install-ours" "$work/install-ref"
install_bytes=$(du -sb "$work/install-source" | cut -f1)
row "install 1 GiB + 200 patched (s)" "$(awk -v s="$best_ours" 'BEGIN{printf "%.3f", s}')" \
  "$(awk -v s="$best_ref" 'BEGIN{printf "%.3f", s}')" "" "ours/(cp -r + curl), goal <= 1.25 (0.8 of the rate)"

# --- event delivery and start-up in the real window ---------------------------
if [[ -x "$build/bench_events" ]] && command -v xvfb-run >/dev/null; then
  bash "$here/window_rows.sh" "$build" "$work" "$root" >"$work/window_rows.txt" || { echo "window rows failed" >&2; exit 1; }
  while IFS= read -r line; do rows+=("$line"); done <"$work/window_rows.txt"
fi

echo
printf '%-34s %14s %14s %8s   %s\n' "row" "ours" "reference" "ratio" "compared as"
for line in "${rows[@]}"; do echo "$line"; done

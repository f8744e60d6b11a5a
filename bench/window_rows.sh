#!/usr/bin/env bash
# The rows that need the real window, under Xvfb: event delivery into the page
# and start-up. Prints finished rows on stdout (run.sh collects them).
#   window_rows.sh BUILD WORK ROOT
set -euo pipefail
build=$1 work=$2 root=$3
rounds=${ROUNDS:-5}

home=$work/window-home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
in_display() { xvfb-run -a -s "-screen 0 1280x800x24" "$@"; }

# --- event delivery -------------------------------------------------------------
in_display timeout 300 "$build/bench_events" "$rounds" >"$work/events.json"
python3 - "$work/events.json" <<'EOF'
import json, statistics, sys
r = json.load(open(sys.argv[1]))
if "error" in r:
    sys.exit("event bench failed: " + r["error"])
n = r["payloads"]
def rate(times):  # median (range) of payloads/s from round times in ms
    m = n / (statistics.median(times) / 1000)
    return m, "%.0f (%.0f-%.0f)" % (m, n / (max(times) / 1000), n / (min(times) / 1000))
ours, ours_text = rate(r["worker"])
ref, ref_text = rate(r["inPage"])
print("%-34s %24s %24s %8.2f   %s" % ("events 100,000 (payloads/s)", ours_text, ref_text, ours / ref,
      "worker/in-page script, goal >= 0.25; in order: %s" % ("yes" if r["inOrder"] else "NO")))
floor, floor_text = rate(r["parsing"])
print("%-34s %24s %24s %8.2f   %s" % ("  same, parsed from text in page", floor_text, ref_text, floor / ref,
      "JSON.parse of one batch text + listener: the floor of text delivery"))
if r.get("workerEmitMs"):
    emit, emit_text = rate(r["workerEmitMs"])
    print("%-34s %24s %24s %8.2f   %s" % ("  the worker's own emit rate", emit_text, ref_text, emit / ref,
          "payloads/s the worker emits at, delivery or not: the ceiling of the row above"))
print("%-34s %24s %24s %8s   %s" % ("  main loop longest stall (ms)", "%.1f" % r["longestStallMs"], "100", "",
      "goal <= 100 (drain %.1f, hand-over %.1f, %d batches)" % (r["longestDrainMs"], r["longestDeliverMs"], r["batches"])))
EOF

# --- the real page through a scan flagging 20,000 files and a flood -------------
# Each mode runs ROUNDS times; a row shows the median of the rounds' figures
# with their range. Every run has a deadline of its own (the program's, then
# `timeout`), so a stuck page fails the row instead of holding the benchmark.
# One run of each first is not counted: on a fresh home folder the web view
# compiles its drawing shaders at their first use (the software GL under Xvfb
# takes up to half a second a frame for it) and keeps them in its cache.
for mode in page-scan page-flood; do
  in_display timeout 300 "$build/bench_events" "$mode" >/dev/null || true
done
: >"$work/page.jsonl"
for _ in $(seq "$rounds"); do
  for mode in page-scan page-flood; do
    line=$(in_display timeout 300 "$build/bench_events" "$mode" | tail -1) || true
    [[ $line == \{* ]] || line='{"error": "no figures (killed at 300 s)"}'
    echo "{\"mode\": \"$mode\", \"run\": $line}" >>"$work/page.jsonl"
  done
done
python3 - "$work/page.jsonl" <<'EOF'
import json, statistics, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.99 * len(values)))]
def row(label, values, goal):
    m = statistics.median(values)
    text = "%.1f (%.1f-%.1f)" % (m, min(values), max(values))
    print("%-34s %24s %24s %8s   %s" % (label, text, goal, "", "goal <= %s" % goal))
for mode, title in (("page-scan", "page: scan, 20,000 flagged"), ("page-flood", "page: flood, 100,000 payloads")):
    mine = [r["run"] for r in runs if r["mode"] == mode]
    # A page still busy at its deadline reports what it had: its rows count,
    # marked. A run without figures fails the benchmark.
    failed = [r["error"] for r in mine if "frames" not in r]
    if failed:
        sys.exit("%s failed: %s" % (mode, "; ".join(failed)))
    late = sum(1 for r in mine if r.get("error"))
    # A round-trip still unanswered at the end counts as the whole run.
    trips = [r["roundTrips"] + [r["totalMs"]] * r["unanswered"] for r in mine]
    print("%-34s %24s %24s %8s   %s" % (title, "", "", "", "busy %.0f ms (median)%s; list rows %d; \"%s\"" % (
        statistics.median(r["totalMs"] for r in mine),
        " (%d of %d runs still busy at the page's deadline)" % (late, len(mine)) if late else "",
        mine[-1]["rows"], mine[-1]["status"])))
    # No frame at all in a run counts as one frame as long as the run.
    row("  frame interval p99 (ms)", [p99(r["frames"] or [r["totalMs"]]) for r in mine], "100")
    row("  frame interval max (ms)", [max(r["frames"] or [r["totalMs"]]) for r in mine], "100")
    row("  invocation round-trip p99 (ms)", [p99(t) for t in trips], "100")
    row("  invocation round-trip max (ms)", [max(t) for t in trips], "100")
    row("  web process growth (MiB)", [r["webPeakMib"] - r["webBeforeMib"] for r in mine], "100")
    row("  main loop longest stall (ms)", [r["longestStallMs"] for r in mine], "100")
# What one frame that shows a change costs the web view here, with no payload
# at all (the detail line changed once a frame before the click): the floor
# under every frame interval above.
paint = [statistics.median(r["run"]["paintFrames"]) for r in runs if r["run"].get("paintFrames")]
if paint:
    print("%-34s %24s %24s %8s   %s" % ("page: one changed frame, idle (ms)", "%.1f (%.1f-%.1f)" % (
        statistics.median(paint), min(paint), max(paint)), "", "", "median of each run's 20 frames; reference, no goal"))
EOF

# --- start-up ---------------------------------------------------------------------
# Each side starts ROUNDS + 1 times, alternating; the first start of each warms
# the caches and is not counted. Best times and the smallest memory count.
: >"$work/startup.jsonl"
# The loop is a script of its own, run on the display: its expansions are its own.
# shellcheck disable=SC2016
in_display bash -c '
  for i in $(seq 0 '"$rounds"'); do
    for side in launcher minimal; do
      if [ "$side" = launcher ]; then cmd="'"$build"'/src/halvorn-launcher"; else cmd="'"$build"'/bench_minimal_window '"$root"'/ui"; fi
      line=$(timeout 60 "'"$build"'/bench_startup_probe" 1500 $cmd) || line="{\"failed\": true}"
      echo "{\"side\": \"$side\", \"round\": $i, \"probe\": $line}"
    done
  done' >>"$work/startup.jsonl"
python3 - "$work/startup.jsonl" <<'EOF'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
import statistics
def spread(side, key):
    values = [r["probe"][key] for r in rows if r["side"] == side and r["round"] > 0 and not r["probe"].get("failed")
              and r["probe"]["paint_ms"] > 0]
    if not values:
        sys.exit("start-up probe failed for " + side)
    m = statistics.median(values)
    return m, "%.1f (%.1f-%.1f)" % (m, min(values), max(values))
for key, label in (("map_ms", "start-up: window mapped (ms)"), ("paint_ms", "start-up: first paint (ms)"),
                   ("rss_mib", "start-up: memory, all proc. (MiB)")):
    (ours, ours_text), (ref, ref_text) = spread("launcher", key), spread("minimal", key)
    print("%-34s %24s %24s %8.2f   %s" % (label, ours_text, ref_text, ours / ref, "launcher/minimal WebKitGTK window, goal <= 1.20"))
EOF

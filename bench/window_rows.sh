#!/usr/bin/env bash
# The rows that need the real window, under Xvfb: event delivery into the page
# and start-up ("window"), and ten scans tapped beside a screen reader
# ("taps"). Prints finished rows on stdout (run.sh collects them).
#   window_rows.sh BUILD WORK ROOT [SECTIONS]      (SECTIONS: "window taps" by default)
set -euo pipefail
build=$1 work=$2 root=$3 sections=${4:-window taps}
rounds=${ROUNDS:-5}

home=$work/window-home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
in_display() { xvfb-run -a -s "-screen 0 1280x800x24" "$@"; }

if [[ " $sections " == *" window "* ]]; then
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

fi

# --- ten scans tapped 150 ms apart, beside Orca 43 and without it ---------------
# Each run has a D-Bus session of its own, where the accessibility bus starts,
# with a runtime folder of its own; beside Orca, Orca 43 starts first on it (no
# speech server: it logs what it would speak), so that the page serves a
# screen reader's requests while ten scans of 2,000 entries run. Only one Orca
# of a user runs at a time: those runs wait for /tmp/orca.lock, as the tests
# do. Rows only where Orca is installed.
if [[ " $sections " == *" taps "* ]] && command -v orca >/dev/null && command -v dbus-run-session >/dev/null; then
  prefs=$work/orca-prefs
  mkdir -p "$prefs"
  # Orca's settings as the screen reader tests give them: no speech server.
  python3 - "$root/tests/e2e/test_screen_reader.py" >"$prefs/orca-customizations.py" <<'PY'
import ast, sys
tree = ast.parse(open(sys.argv[1]).read())
print(next(ast.literal_eval(n.value) for n in tree.body if isinstance(n, ast.Assign)
           and any(getattr(t, "id", "") == "CUSTOMIZATIONS" for t in n.targets)))
PY
  # One run, READER orca or none; prints the bench's line.
  reader_run() {
    local runtime lock=()
    runtime=$(mktemp -d "$work/runtime.XXXXXX")
    [[ $1 == orca ]] && lock=(flock -o /tmp/orca.lock)
    # The inner shell expands its own variables.
    # shellcheck disable=SC2016
    XDG_RUNTIME_DIR=$runtime READER=$1 PREFS=$prefs BENCH=$build/bench_events \
      "${lock[@]}" xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
      log=$XDG_RUNTIME_DIR/orca.log
      if [ "$READER" = orca ]; then
        orca --debug --debug-file "$log" -u "$PREFS" >/dev/null 2>&1 &
        orca_pid=$!
        for _ in $(seq 300); do grep -q "Screen reader on" "$log" 2>/dev/null && break; sleep 0.1; done
        grep -q "Screen reader on" "$log" 2>/dev/null || { echo "{\"error\": \"Orca did not start\"}"; kill "$orca_pid"; exit; }
      fi
      line=$(timeout 300 "$BENCH" page-taps | tail -1)
      # Orca may let a TERM wait: a KILL once 10 s have passed.
      if [ -n "${orca_pid:-}" ]; then
        kill "$orca_pid"
        for _ in $(seq 100); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$orca_pid" 2>/dev/null
        wait "$orca_pid" 2>/dev/null
      fi
      # With the events Orca took from the launcher meanwhile.
      case $line in
        "{"*"}") echo "${line%\}}, \"orcaEvents\": $(cat "$log" 2>/dev/null | grep -c "PROCESS OBJECT EVENT")}" ;;
        *) echo "$line" ;;
      esac' 2>/dev/null
    rm -rf "$runtime"
  }
  : >"$work/taps.jsonl"
  for _ in $(seq "$rounds"); do
    for reader in none orca; do
      # The accessibility bus's daemons write to the same output: the bench's line is the last JSON one.
      line=$(reader_run "$reader" | grep '^{' | tail -1) || true
      [[ $line == \{* ]] || line='{"error": "no figures (killed at 300 s)"}'
      echo "{\"reader\": \"$reader\", \"run\": $line}" >>"$work/taps.jsonl"
    done
  done
  python3 - "$work/taps.jsonl" <<'PY'
import json, statistics, sys
runs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(0.99 * len(values)))]
def spread(values):
    return "%.1f (%.1f-%.1f)" % (statistics.median(values), min(values), max(values)) if values else "none"
figures = {}
for reader in ("orca", "none"):
    mine = [r["run"] for r in runs if r["reader"] == reader]
    whole = [r for r in mine if "roundTrips" in r]
    # A round-trip still unanswered at the end counts as the whole run.
    trips = [r["roundTrips"] + [r["totalMs"]] * r["unanswered"] for r in whole]
    figures[reader] = {
        "reloaded": "%d of %d" % (sum(1 for r in mine if r.get("reloads")), len(mine)),
        "p99": spread([p99(t) for t in trips]),
        "max": spread([max(t) for t in trips]),
        "busy": spread([r["totalMs"] for r in whole]),
        "lost": sum(1 for r in mine if "roundTrips" not in r and not r.get("reloads")),
        "orca": spread([r["orcaEvents"] for r in whole if "orcaEvents" in r]),
    }
o, n = figures["orca"], figures["none"]
row = "%-34s %24s %24s %8s   %s"
print(row % ("page: ten scans tapped, 2,000 each", "beside Orca 43", "no screen reader", "", "median (range) of the runs"))
print(row % ("  page loaded again (runs)", o["reloaded"], n["reloaded"], "", "goal: none"))
print(row % ("  invocation round-trip p99 (ms)", o["p99"], n["p99"], "", "a trivial invocation every 50 ms"))
print(row % ("  invocation round-trip max (ms)", o["max"], n["max"], "", ""))
print(row % ("  busy, first click to idle (ms)", o["busy"], n["busy"], "",
             "runs without figures: %d beside Orca, %d without" % (o["lost"], n["lost"])))
print(row % ("  events Orca took from the window", o["orca"], "", "", "the reader's load: events it processed in the run"))
PY
fi

if [[ " $sections " == *" window "* ]]; then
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
fi

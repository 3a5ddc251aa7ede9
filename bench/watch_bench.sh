#!/usr/bin/env bash
# Watcher benchmark through the built `pelmarin watch`:
#   1. latency from a file's last write to its item being "success", over 1,000 files dropped
#      into a watched folder at once, with debounce_secs = 1;
#   2. CPU time of an idle watcher over a tree of 10,000 folders for 60 s.
# Prints the figures as a Markdown table on standard output (bench/run.sh adds it to RESULTS.md).
#
#   bench/watch_bench.sh [path/to/pelmarin]     (default: build/pelmarin)
#
# Needs: python3, sqlite3's Python module (part of python3).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
bin="$(realpath "${1:-$root/build/pelmarin}")"
files="${WATCH_BENCH_FILES:-1000}"
folders_side="${WATCH_BENCH_SIDE:-100}"   # side × side folders
idle_secs="${WATCH_BENCH_IDLE_SECS:-60}"
[ -x "$bin" ] || { echo "no pelmarin program at $bin (build first)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-watch-bench.XXXXXX")"
watcher=""
cleanup() { [ -n "$watcher" ] && kill "$watcher" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export NO_COLOR=1

# An app-data folder whose [[watch]] entry is $2, with debounce 1 s.
new_watch_app() {
    local app="$work/$1" watched="$2"
    mkdir -p "$app" "$watched"
    PELMARIN_LOG= "$bin" --app-data-dir "$app" config show >/dev/null
    printf '\n[[watch]]\npath = "%s"\ndebounce_secs = 1\n' "$watched" >>"$app/config.toml"
    printf '%s' "$app"
}

start_watcher() {
    local app="$1" log="$2"
    PELMARIN_LOG=info "$bin" --app-data-dir "$app" watch >"$log" 2>&1 &
    watcher=$!
    for _ in $(seq 1 600); do
        grep -q "watcher started" "$log" && return 0
        kill -0 "$watcher" 2>/dev/null || { cat "$log" >&2; exit 1; }
        sleep 0.1
    done
    echo "watcher did not start" >&2; exit 1
}

stop_watcher() { kill "$watcher"; wait "$watcher" 2>/dev/null || true; watcher=""; }

echo "| Watcher case | Measured | Target |"
echo "|---|---|---|"

# ---- latency over files dropped at once ------------------------------------------------
watched="$work/inbox"
app="$(new_watch_app latency "$watched")"
start_watcher "$app" "$work/latency.log"
# Distinct 4 KiB files written in one quick burst; each file's modification time is its last write.
python3 - "$watched" "$files" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"f{i:05}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
python3 - "$app/data/pelmarin.db" "$watched" "$files" <<'PY'
import datetime, os, sqlite3, statistics, sys, time
db, watched, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
last_write = {os.path.join(watched, n): os.stat(os.path.join(watched, n)).st_mtime_ns / 1e9 for n in os.listdir(watched)}
deadline = time.time() + 1800
while True:
    con = sqlite3.connect(db, timeout=30)
    rows = con.execute("SELECT source_path, status, updated_at FROM items").fetchall()
    con.close()
    done = [r for r in rows if r[1] in ("success", "duplicate", "failed")]
    if len(done) >= count or time.time() > deadline:
        break
    time.sleep(1)
paths = [r[0] for r in rows]
assert len(paths) == len(set(paths)), "a file was queued twice"
assert len(done) == count, f"{len(done)} of {count} files processed"
assert all(r[1] == "success" for r in done), "not every item succeeded"
lat = sorted(datetime.datetime.fromisoformat(r[2]).timestamp() - last_write[r[0]] for r in done)
print(f"| {count} files dropped at once, debounce 1 s: last write to \"success\" | median {statistics.median(lat):.2f} s, "
      f"max {lat[-1]:.2f} s, min {lat[0]:.2f} s | ideal 1.2 s (debounce + one 200 ms pass) |")
PY
stop_watcher

# ---- idle CPU over a large tree ---------------------------------------------------------
tree="$work/tree"
app="$(new_watch_app idle "$tree")"
python3 - "$tree" "$folders_side" <<'PY'
import os, sys
root, side = sys.argv[1], int(sys.argv[2])
for a in range(side):
    for b in range(side):
        os.makedirs(os.path.join(root, f"d{a:03}", f"e{b:03}"), exist_ok=True)
PY
folder_count=$(find "$tree" -mindepth 1 -type d | wc -l)
start="$(date +%s.%N)"
start_watcher "$app" "$work/idle.log"
ready="$(date +%s.%N)"
sleep 2  # past the start-up scan
ticks() { awk '{ print $14 + $15 }' "/proc/$watcher/stat"; }
hz="$(getconf CLK_TCK)"
before="$(ticks)"
sleep "$idle_secs"
after="$(ticks)"
rss="$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$watcher/status")"
stop_watcher
awk -v b="$before" -v a="$after" -v hz="$hz" -v n="$folder_count" -v s="$idle_secs" -v t0="$start" -v t1="$ready" -v rss="$rss" 'BEGIN {
    printf "| idle watcher over %d folders for %d s | %.2f s CPU (%.3f %% of one core); start-up with every watch set %.2f s; %s MiB resident | near zero |\n",
        n, s, (a - b) / hz, (a - b) / hz / s * 100, t1 - t0, rss }'

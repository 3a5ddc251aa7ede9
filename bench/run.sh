#!/usr/bin/env bash
# Import-path benchmark: large files, many small files and a dry run through the built
# `pelmarin`, each against a baseline doing the same reading, hashing and copying with stock
# tools, then the directory watcher (bench/watch_bench.sh). Figures go to standard output and
# into the figures section of bench/RESULTS.md.
#
#   bench/run.sh [path/to/pelmarin]     (default: build/pelmarin)
#
# Small files are measured against a durable floor (bench/durable_floor.py: hash, copy, flush
# the copy, flush its folder and one SQLite commit with synchronous FULL per file) and the same
# floor without the folder flush, the faster of two alternating rounds of each. What each writes
# and flushes per item comes from strace (bench/io_per_item.py). SMALL_COUNTS sets the batch
# sizes (default "1000 10000 50000"). LONG=1 adds the long crash script and the 16 agents +
# 4 importers run.
#
# Needs: openssl, python3, strace, /usr/bin/time (GNU time), about 3 GiB free in $TMPDIR.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
bin="$(realpath "${1:-$root/build/pelmarin}")"
results="$here/RESULTS.md"
[ -x "$bin" ] || { echo "no pelmarin program at $bin (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PELMARIN_LOG=  # no log records on standard output
export NO_COLOR=1

cores="$(nproc)"
figures="$work/figures.md"
: >"$figures"

say() { printf '%s\n' "$*"; printf '%s\n' "$*" >>"$figures"; }

# run_timed NAME CMD...: runs the command under GNU time; sets SECS and RSS_MB.
run_timed() {
    local name="$1"; shift
    local log="$work/$name.time"
    local start end
    start="$(date +%s.%N)"
    /usr/bin/time -v -o "$log" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
        echo "$name failed:" >&2; tail -5 "$work/$name.err" >&2; tail -5 "$work/$name.out" >&2; exit 1; }
    end="$(date +%s.%N)"
    SECS="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
    RSS_MB="$(awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
per_item_ms() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.3f", s * 1000 / n }'; }
per_sec() { awk -v s="$1" -v n="$2" 'BEGIN { if (s > 0) printf "%.0f", n / s; else print "n/a" }'; }
mib_per_sec() { awk -v s="$1" -v m="$2" 'BEGIN { if (s > 0) printf "%.0f", m / s; else print "n/a" }'; }

# A fresh app-data folder whose default target is inside the work folder.
new_app() {
    local dir="$work/app-$1"
    mkdir -p "$dir"
    "$bin" --app-data-dir "$dir" config show >/dev/null
    printf '%s' "$dir"
}

# Baseline of one import: hash the sources, copy them, hash the copies. The hashing runs in
# one openssl process per pass (not one per file), so process start-up is not what is measured.
baseline_copy() {
    local src="$1" dst="$2"
    mkdir -p "$dst"
    find "$src" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null
    cp -r "$src/." "$dst/"
    find "$dst" -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null
}
export -f baseline_copy

make_small_files() {
    local dir="$1" count="$2"
    mkdir -p "$dir"
    # 4 KiB of distinct content per file, so that none is a duplicate of another.
    head -c $((count * 4096)) /dev/urandom | split -a 5 -d -b 4096 - "$dir/f"
}

say "## Figures"
say ""
say "Machine: $cores cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) memory," \
    "$(uname -sr); pelmarin $("$bin" version | awk '{ print $2 }'); $(date -u +%Y-%m-%dT%H:%MZ)."
say ""
say "| Case | pelmarin | Baseline | Ratio (pelmarin / baseline) | Peak memory pelmarin | Peak memory baseline |"
say "|---|---|---|---|---|---|"

# ---- four 256 MiB files ----------------------------------------------------------------
large="$work/large"
mkdir -p "$large"
for i in 1 2 3 4; do head -c $((256 * 1048576)) /dev/urandom >"$large/big-$i.bin"; done
sync
run_timed large-base bash -c "baseline_copy '$large' '$work/large-copy'"
base_secs="$SECS"; base_rss="$RSS_MB"
app="$(new_app large)"
run_timed large-import "$bin" --app-data-dir "$app" import --process "$large"
say "| 4 × 256 MiB, import --process | ${SECS} s ($(mib_per_sec "$SECS" 1024) MiB/s) | ${base_secs} s ($(mib_per_sec "$base_secs" 1024) MiB/s) | $(ratio "$SECS" "$base_secs") | ${RSS_MB} MiB | ${base_rss} MiB |"
rm -rf "$large" "$work/large-copy" "$app"

# ---- many small files, against the durable floor ------------------------------------------
# Each size runs twice, floor and import in turn, and the faster round of each is kept: the
# disk's flush latency moves from minute to minute on a shared machine. Nothing is deleted
# until every size has run, since a file system that has just freed thousands of inodes makes
# whoever creates files next pay for passing over them.
declare -A small_ms small_rss
small_counts="${SMALL_COUNTS:-1000 10000 50000}"
say ""
say "| Case | pelmarin | Durable floor (with the folder flush / without) | Ratio (pelmarin / floor with / without) | Peak memory pelmarin | Peak memory floor |"
say "|---|---|---|---|---|---|"
# keep_faster VAR: sets VAR_secs and VAR_rss from SECS and RSS_MB when this round was faster.
keep_faster() {
    local secs="${1}_secs" rss="${1}_rss"
    if [ -z "${!secs}" ] || awk -v a="$SECS" -v b="${!secs}" 'BEGIN { exit !(a < b) }'; then
        printf -v "$secs" '%s' "$SECS"; printf -v "$rss" '%s' "$RSS_MB"; fi
}
for count in $small_counts; do
    src="$work/small-$count"
    make_small_files "$src" "$count"
    sync
    floor_secs=""; bare_secs=""; import_secs=""
    for round in 1 2; do
        run_timed "small-$count-floor-$round" python3 "$here/durable_floor.py" --folder-flush "$src" "$work/small-$count-floor-$round" "$work/floor-$count-$round.db"
        keep_faster floor
        sync
        app="$(new_app "small-$count-$round")"
        run_timed "small-$count-import-$round" "$bin" --app-data-dir "$app" import --process "$src"
        keep_faster import
        sync
        run_timed "small-$count-bare-$round" python3 "$here/durable_floor.py" "$src" "$work/small-$count-floor-bare-$round" "$work/floor-$count-bare-$round.db"
        keep_faster bare
        sync
    done
    small_ms[$count]="$(per_item_ms "$import_secs" "$count")"
    small_rss[$count]="$import_rss"
    say "| $count × 4 KiB, import --process | ${import_secs} s, $(per_sec "$import_secs" "$count") files/s, ${small_ms[$count]} ms/item | ${floor_secs} s, $(per_item_ms "$floor_secs" "$count") ms/item / ${bare_secs} s, $(per_item_ms "$bare_secs" "$count") ms/item | $(ratio "$import_secs" "$floor_secs") / $(ratio "$import_secs" "$bare_secs") | ${import_rss} MiB | ${floor_rss} MiB |"
done
for count in $small_counts; do
    rm -rf "$work/small-$count-floor-"* "$work/floor-$count-"* "$work/app-small-$count-"*
    [ "$count" = 10000 ] || rm -rf "$work/small-$count"
done
first="${small_counts%% *}"
last="${small_counts##* }"
say ""
say "Per-item cost of import --process: ${small_ms[$first]} ms at $first files, ${small_ms[$last]} ms at $last files" \
    "(ratio $(ratio "${small_ms[$last]}" "${small_ms[$first]}")); peak memory ${small_rss[$first]} MiB and ${small_rss[$last]} MiB."

# ---- bytes written and flushes per item --------------------------------------------------
# Counted by strace over every process of a run, so the machine's load does not move them.
src="$work/io-src"
make_small_files "$src" 1000
app="$(new_app io)"
say ""
say "Per item of 1000 × 4 KiB (\`strace -f -y\`, bench/io_per_item.py):"
say ""
say "| Run | Bytes written | Log (-wal) | Database (checkpoints) | Copies and other files | Writes to the log | Flushes | Lock calls | System calls | Reads of the database and log |"
say "|---|---|---|---|---|---|---|---|---|---|"
say "$(python3 "$here/io_per_item.py" 1000 "import --process" "$bin" --app-data-dir "$app" import --process "$src")"
say "$(python3 "$here/io_per_item.py" 1000 "durable floor with the folder flush" python3 "$here/durable_floor.py" --folder-flush "$src" "$work/io-floor" "$work/io-floor.db")"
say "$(python3 "$here/io_per_item.py" 1000 "durable floor without it" python3 "$here/durable_floor.py" "$src" "$work/io-bare" "$work/io-bare.db")"
rm -rf "$src" "$app" "$work/io-floor" "$work/io-floor.db"* "$work/io-bare" "$work/io-bare.db"*

# ---- dry run of the 10,000 files ---------------------------------------------------------
src="$work/small-10000"
[ -d "$src" ] || make_small_files "$src" 10000
say ""
say "| Case | pelmarin | Baseline | Ratio (pelmarin / baseline) | Peak memory pelmarin | Peak memory baseline |"
say "|---|---|---|---|---|---|"
run_timed dry-base bash -c "find '$src' -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null"
base_secs="$SECS"; base_rss="$RSS_MB"
app="$(new_app dry)"
run_timed dry-run "$bin" --app-data-dir "$app" import --dry-run "$src"
say "| 10000 × 4 KiB, import --dry-run (baseline: hash only) | ${SECS} s, $(per_item_ms "$SECS" 10000) ms/item | ${base_secs} s | $(ratio "$SECS" "$base_secs") | ${RSS_MB} MiB | ${base_rss} MiB |"


# ---- crashes and many processors (long forms) -----------------------------------------------
if [ "${LONG:-0}" = 1 ]; then
    say ""
    say "Crash script, long form: $(bash "$root/tests/agent/scheduler/crash_import.sh" "$bin" 300 8 50 200 30 2500 | tail -1)"
    say "16 agents and 4 importers: $(bash "$root/tests/agent/scheduler/concurrent_import.sh" "$bin" 2000 16 4 | tail -1)"
fi

# ---- the directory watcher ---------------------------------------------------------------
say ""
"$here/watch_bench.sh" "$bin" >"$work/watch.md"
while IFS= read -r line; do say "$line"; done <"$work/watch.md"

# Replace the figures section of RESULTS.md, keeping the notes around it.
if [ -f "$results" ] && grep -q '<!-- figures:begin -->' "$results"; then
    awk -v f="$figures" '
        /<!-- figures:begin -->/ { print; while ((getline line < f) > 0) print line; skip = 1; next }
        /<!-- figures:end -->/ { skip = 0 }
        !skip { print }' "$results" >"$work/RESULTS.md"
    cp "$work/RESULTS.md" "$results"
else
    { echo "# Import benchmark results"; echo; echo "<!-- figures:begin -->"; cat "$figures"; echo "<!-- figures:end -->"; } >"$results"
fi
echo
echo "written to $results"

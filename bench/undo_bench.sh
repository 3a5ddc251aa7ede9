#!/usr/bin/env bash
# Undo benchmark through the built `pelmarin jobs undo`, against `rm` of the same files:
#   1. 300 imported files undone alone, and beside 15,000 other manifest records (another batch
#      of the same target), to show whether undo's cost grows with the database;
#   2. 1,000 and 10,000 imported files undone, to show whether its cost per item grows with its
#      own batch; with the largest size the database's log reached during each undo.
# Prints the figures as Markdown tables on standard output (copied into bench/RESULTS.md), and
# undo's peak memory at each size (whether it holds its batch in memory).
#
#   bench/undo_bench.sh [path/to/pelmarin]     (default: build/pelmarin)
#
# UNDO_BENCH_ROUNDS (default 3) sets how many times the 300-file cases run; the fastest round is
# kept (0 leaves those cases out). UNDO_BENCH_OTHERS (default 15000) and UNDO_BENCH_SIZES (default "1000 10000") set the
# other sizes. Needs: /usr/bin/time (GNU time), about 1 GiB free in $TMPDIR.
# Fine for a quiet machine only: what `rm` and each commit's flush cost depends on the disk's load.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
bin="$(realpath "${1:-$root/build/pelmarin}")"
rounds="${UNDO_BENCH_ROUNDS:-3}"
others="${UNDO_BENCH_OTHERS:-15000}"
sizes="${UNDO_BENCH_SIZES:-1000 10000}"
[ -x "$bin" ] || { echo "no pelmarin program at $bin (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-undo-bench.XXXXXX")"
poller=""
cleanup() { [ -n "$poller" ] && kill "$poller" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export PELMARIN_LOG=  # no log records on standard output
export NO_COLOR=1

per_item_ms() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.3f", s * 1000 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

new_app() {
    local dir="$work/app-$1"
    mkdir -p "$dir"
    "$bin" --app-data-dir "$dir" config show >/dev/null
    printf '%s' "$dir"
}

# COUNT files of 4 KiB of distinct content, so that none is a duplicate of another.
make_files() {
    local dir="$1" count="$2"
    mkdir -p "$dir"
    head -c $((count * 4096)) /dev/urandom | split -a 5 -d -b 4096 - "$dir/f"
}

# Imports the folder and prints the batch id.
import_batch() {
    local app="$1" dir="$2" out
    out="$("$bin" --app-data-dir "$app" import --process "$dir")"
    printf '%s\n' "$out" | sed -n 's/^Queued batch: //p' | head -1
}

# time_undo APP BATCH COUNT: undoes the batch, which must remove COUNT copies; sets SECS,
# RSS_MB and LOG_MB (the largest the database's log was seen, sampled every 20 ms).
time_undo() {
    local app="$1" batch="$2" count="$3" log="$1/data/pelmarin.db-wal" start
    : >"$work/log-max"
    (
        max=0
        while :; do
            size="$(stat -c %s "$log" 2>/dev/null || echo 0)"
            if [ "$size" -gt "$max" ]; then max="$size"; echo "$max" >"$work/log-max"; fi
            sleep 0.02
        done
    ) &
    poller=$!
    start="$(now)"
    /usr/bin/time -v -o "$work/undo.time" "$bin" --app-data-dir "$app" jobs undo "$batch" >"$work/undo.out" 2>&1 || {
        echo "undo failed:" >&2; cat "$work/undo.out" >&2; exit 1; }
    SECS="$(since "$start")"
    kill "$poller"; wait "$poller" 2>/dev/null || true; poller=""
    grep -q "^Undo complete: $count deleted, 0 skipped.$" "$work/undo.out" || {
        echo "unexpected undo output:" >&2; cat "$work/undo.out" >&2; exit 1; }
    RSS_MB="$(awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/undo.time")"
    LOG_MB="$(awk '{ printf "%.1f", $1 / 1048576 } END { if (NR == 0) print "0.0" }' "$work/log-max")"
}

# time_rm FOLDER: `rm` of every file below the folder; sets RM_SECS.
time_rm() {
    local start
    start="$(now)"
    find "$1" -type f -print0 | xargs -0 rm -f
    RM_SECS="$(since "$start")"
}

# undo_round APP COUNT: imports COUNT new files into the app, copies what this batch stored (for
# `rm`), undoes the batch and removes the copies; sets SECS, RSS_MB, LOG_MB and RM_SECS.
round=0
undo_round() {
    local app="$1" count="$2" batch
    round=$((round + 1))
    make_files "$work/in-$round" "$count"
    { find "$app/vault" -type f 2>/dev/null || true; } | sort >"$work/before"
    batch="$(import_batch "$app" "$work/in-$round")"
    find "$app/vault" -type f | sort >"$work/after"
    rm -rf "$work/vault-copy"
    mkdir -p "$work/vault-copy"
    comm -13 "$work/before" "$work/after" | tr '\n' '\0' | xargs -0 cp -t "$work/vault-copy"
    [ "$(find "$work/vault-copy" -type f | wc -l)" -eq "$count" ] || { echo "the batch did not store $count files" >&2; exit 1; }
    time_undo "$app" "$batch" "$count"
    sync
    time_rm "$work/vault-copy"
    rm -rf "$work/in-$round" "$work/vault-copy"
}

echo "| Case | jobs undo | Per item | rm of the same files | Ratio (undo / rm) | Largest log during undo | Peak memory |"
echo "|---|---|---|---|---|---|---|"

# 300 files, alone and beside the other records; the fastest of the rounds of each.
if [ "$rounds" -gt 0 ]; then
alone_app="$(new_app alone)"
beside_app="$(new_app beside)"
make_files "$work/others" "$others"
import_batch "$beside_app" "$work/others" >/dev/null
rm -rf "$work/others"
declare -A best
for _ in $(seq 1 "$rounds"); do
    for which in alone beside; do
        app="$alone_app"; [ "$which" = beside ] && app="$beside_app"
        undo_round "$app" 300
        if [ -z "${best[$which]:-}" ] || awk -v a="$SECS" -v b="${best[$which]%% *}" 'BEGIN { exit !(a < b) }'; then
            best[$which]="$SECS $RM_SECS $LOG_MB $RSS_MB"
        fi
    done
done
for which in alone beside; do
    read -r secs rm_secs log_mb rss_mb <<<"${best[$which]}"
    label="300 files alone"
    [ "$which" = beside ] && label="300 files beside $others other records"
    echo "| $label | $secs s | $(per_item_ms "$secs" 300) ms | $rm_secs s | $(ratio "$secs" "$rm_secs") | $log_mb MiB | $rss_mb MiB |"
done
alone="${best[alone]%% *}"
beside="${best[beside]%% *}"
fi

declare -A per_item rss
for count in $sizes; do
    app="$(new_app "size-$count")"
    undo_round "$app" "$count"
    per_item[$count]="$(per_item_ms "$SECS" "$count")"
    rss[$count]="$RSS_MB"
    echo "| $count files | $SECS s | ${per_item[$count]} ms | $RM_SECS s | $(ratio "$SECS" "$RM_SECS") | $LOG_MB MiB | $RSS_MB MiB |"
done

echo
[ "$rounds" -gt 0 ] &&
    echo "300 files beside $others other records / alone: $(ratio "$beside" "$alone") (fastest of $rounds rounds each)."
first="${sizes%% *}"
last="${sizes##* }"
echo "Per-item cost: ${per_item[$first]} ms at $first files, ${per_item[$last]} ms at $last files" \
     "(ratio $(ratio "${per_item[$last]}" "${per_item[$first]}"))."
# Peak memory at each size, to show whether undo holds its batch in memory.
for count in $sizes; do printf 'Peak memory at %s files: %s MiB\n' "$count" "${rss[$count]}"; done

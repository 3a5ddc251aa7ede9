#!/usr/bin/env bash
# What `import --process` asks of the system for each of 500 small files, counted by strace over
# the whole run (bench/io_per_item.py): every system call, and the reads of the database and its
# log. Counts, not times: they do not move with the machine's load. The bounds sit between what
# the import asked before its folders were kept open, its identifiers drawn in blocks and its
# log copied less often (about 180 calls and 5.1 reads an item), then before the pages the
# enqueue writes were left to the drain's checkpoints and each log frame was written in one call
# (157 and 3.7), and what it asks now (about 120 and 3.15).
#
#   import_system_calls.sh path/to/pelmarin path/to/bench/io_per_item.py
set -euo pipefail
bin="$1"
counter="$2"
command -v strace >/dev/null || { echo "strace is missing"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-calls.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PELMARIN_LOG=
count=500
mkdir -p "$work/src"
head -c $((count * 4096)) /dev/urandom | split -a 4 -d -b 4096 - "$work/src/f"
"$bin" --app-data-dir "$work/app" config show >/dev/null
row="$(python3 "$counter" "$count" import "$bin" --app-data-dir "$work/app" import --process "$work/src")"
echo "$row"
calls="$(awk -F'|' '{ gsub(/ /, "", $10); print $10 }' <<<"$row")"
reads="$(awk -F'|' '{ gsub(/ /, "", $11); print $11 }' <<<"$row")"
awk -v c="$calls" -v r="$reads" 'BEGIN {
    bad = 0
    if (c > 135) { printf "system calls an item: %s, more than 135\n", c; bad = 1 }
    if (r > 3.4) { printf "reads of the database and log an item: %s, more than 3.4\n", r; bad = 1 }
    if (!bad) print "ok"
    exit bad }'

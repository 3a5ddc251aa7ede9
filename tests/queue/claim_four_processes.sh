#!/usr/bin/env bash
# Four processes drain one database of 500 queued items at the same moment; every item must
# be claimed by exactly one of them, and the database must come out intact.
set -euo pipefail
worker="$1"
items=500
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$worker" seed "$work/app" "$items" > "$work/seeded"
pids=()
for n in 1 2 3 4; do
  "$worker" drain "$work/app" "$work/go" > "$work/claimed.$n" &
  pids+=("$!")
done
touch "$work/go"
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || { echo "a worker failed"; exit 1; }

for n in 1 2 3 4; do echo "worker $n claimed $(wc -l < "$work/claimed.$n")"; done
cat "$work"/claimed.* | sort > "$work/claimed"
sort "$work/seeded" > "$work/seeded.sorted"
twice="$(uniq -d "$work/claimed")"
[ -z "$twice" ] || { echo "claimed more than once:"; echo "$twice"; exit 1; }
diff "$work/seeded.sorted" "$work/claimed" > /dev/null || { echo "claimed set differs from the queued set"; exit 1; }
[ "$(wc -l < "$work/claimed")" -eq "$items" ] || { echo "wrong number of claims"; exit 1; }

db="$work/app/data/pelmarin.db"
running="$(sqlite3 "$db" "SELECT COUNT(*) FROM items WHERE status = 'running'")"
[ "$running" -eq "$items" ] || { echo "items running: $running"; exit 1; }
check="$(sqlite3 "$db" 'PRAGMA integrity_check')"
[ "$check" = "ok" ] || { echo "integrity_check: $check"; exit 1; }
mode="$(sqlite3 "$db" 'PRAGMA journal_mode')"
[ "$mode" = "wal" ] || { echo "journal mode: $mode"; exit 1; }
echo "all $items items claimed exactly once; integrity_check ok"

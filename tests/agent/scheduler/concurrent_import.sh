#!/usr/bin/env bash
# Several importers (`import --process`) and agents work on one database at once. Afterwards each
# item has been processed exactly once (one outcome event, one stored copy), no batch status lags
# behind its items, and no item is left queued or running.
#
#   concurrent_import.sh PELMARIN [FILES AGENTS IMPORTERS]
#
# The test suite runs a small form; bench/run.sh runs 2,000 files, 16 agents and 4 importers.
set -euo pipefail
bin="$(realpath "$1")"
files="${2:-400}"
agents="${3:-8}"
importers="${4:-4}"

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-concurrent.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PELMARIN_LOG=
export NO_COLOR=1
app="$work/app"
"$bin" --app-data-dir "$app" config show >/dev/null
per=$((files / importers))
for n in $(seq 1 "$importers"); do
    mkdir -p "$work/src-$n"
    head -c $((per * 4096)) /dev/urandom | split -a 5 -d -b 4096 - "$work/src-$n/f"
done

touch "$work/importing"
agent_loop() {
    # Agents keep draining while the importers queue; a last pass takes what is left.
    while [ -e "$work/importing" ]; do "$bin" --app-data-dir "$app" agent >/dev/null || return 1; done
    "$bin" --app-data-dir "$app" agent >/dev/null
}
agent_pids=()
for _ in $(seq 1 "$agents"); do agent_loop & agent_pids+=("$!"); done
import_pids=()
for n in $(seq 1 "$importers"); do
    "$bin" --app-data-dir "$app" import --process "$work/src-$n" >"$work/import-$n.out" 2>&1 & import_pids+=("$!")
done
status=0
for pid in "${import_pids[@]}"; do wait "$pid" || status=1; done
rm -f "$work/importing"
for pid in "${agent_pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || { cat "$work"/import-*.out; echo "FAIL: a process failed"; exit 1; }

db="$app/data/pelmarin.db"
fail() { echo "FAIL: $*"; exit 1; }
q() { sqlite3 -batch -noheader "$db" "$1"; }
total=$((per * importers))
[ "$(q 'PRAGMA integrity_check')" = "ok" ] || fail "integrity_check"
[ "$(q "SELECT COUNT(*) FROM items")" -eq "$total" ] || fail "items: $(q 'SELECT COUNT(*) FROM items')"
[ "$(q "SELECT COUNT(*) FROM items WHERE status <> 'success'")" -eq 0 ] ||
    fail "items not success: $(q "SELECT status, COUNT(*) FROM items GROUP BY status")"
# Exactly once: one outcome event per item, one record and one file per item.
[ "$(q "SELECT COUNT(*) FROM (SELECT entity_id FROM events WHERE event_type IN
        ('item.success', 'item.duplicate', 'item.failed') GROUP BY entity_id HAVING COUNT(*) <> 1)")" -eq 0 ] ||
    fail "an item has more than one outcome"
[ "$(q "SELECT COUNT(*) FROM events WHERE event_type = 'item.success'")" -eq "$total" ] || fail "success events"
[ "$(q "SELECT COUNT(*) FROM manifest_records")" -eq "$total" ] || fail "records"
[ "$(find "$app/vault" -type f | wc -l)" -eq "$total" ] || fail "files in the vault: $(find "$app/vault" -type f | wc -l)"
[ "$(q "SELECT COUNT(*) FROM batches WHERE status <> 'success'")" -eq 0 ] ||
    fail "batch status lags: $(q "SELECT status, COUNT(*) FROM batches GROUP BY status")"
echo "ok: $total items by $agents agents and $importers importers, each processed once"

#!/usr/bin/env bash
# Kills `import --process` with SIGKILL at random moments, runs `agent` after each kill, and then
# checks what a crash may never leave behind: every source stored exactly once and intact, no
# item "running", no file under a real name without its record and no record without its file,
# and a sound database.
#
#   crash_import.sh PELMARIN [FILES BIG_FILES BIG_MIN_MB BIG_MAX_MB RUNS MAX_DELAY_MS]
#
# The test suite runs a short form; bench/run.sh the long one (300 files, 50 to 200 MB, 30 runs).
set -euo pipefail
bin="$(realpath "$1")"
files="${2:-40}"
big_files="${3:-3}"
big_min_mb="${4:-8}"
big_max_mb="${5:-24}"
runs="${6:-6}"
max_delay_ms="${7:-1200}"

work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-crash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PELMARIN_LOG=
export NO_COLOR=1
app="$work/app"
src="$work/src"
vault="$app/vault"
mkdir -p "$src"
"$bin" --app-data-dir "$app" config show >/dev/null

# Notes (frontmatter is written into them), binary files, and a few large ones.
for i in $(seq 1 "$files"); do
    if [ "$i" -le "$big_files" ]; then
        mb=$((big_min_mb + RANDOM % (big_max_mb - big_min_mb + 1)))
        head -c $((mb * 1048576)) /dev/urandom >"$src/big-$i.bin"
    elif [ $((i % 3)) -eq 0 ]; then
        printf 'note %s\n%s\n' "$i" "$(head -c 600 /dev/urandom | base64 -w 0)" >"$src/note-$i.md"
    else
        head -c 4096 /dev/urandom >"$src/file-$i.dat"
    fi
done

killed=0
for run in $(seq 1 "$runs"); do
    "$bin" --app-data-dir "$app" import --process "$src" >/dev/null 2>&1 &
    pid=$!
    delay_ms=$((RANDOM % max_delay_ms))
    sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
    if kill -KILL "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
    wait "$pid" 2>/dev/null || true
    "$bin" --app-data-dir "$app" agent >/dev/null || { echo "agent failed after run $run"; exit 1; }
done
# One import that is not interrupted stores whatever the killed ones did not get to.
"$bin" --app-data-dir "$app" import --process "$src" >/dev/null 2>&1 || true

db="$app/data/pelmarin.db"
fail() { echo "FAIL: $*"; exit 1; }
q() { sqlite3 -batch -noheader "$db" "$1"; }

[ "$(q 'PRAGMA integrity_check')" = "ok" ] || fail "integrity_check"
[ "$(q "SELECT COUNT(*) FROM items WHERE status IN ('running', 'queued')")" -eq 0 ] || fail "items left running or queued"
[ "$(q "SELECT COUNT(*) FROM batches WHERE status IN ('running', 'queued')")" -eq 0 ] || fail "batches left running or queued"

# Every source: exactly one record of its content, whose file holds the source (notes behind
# their frontmatter block).
for f in "$src"/*; do
    sum="$(sha256sum "$f" | cut -d' ' -f1)"
    mapfile -t stored < <(q "SELECT stored_path FROM manifest_records WHERE sha256 = '$sum'")
    [ "${#stored[@]}" -eq 1 ] || fail "$(basename "$f") has ${#stored[@]} records"
    [ -f "${stored[0]}" ] || fail "record of $(basename "$f") names a missing file"
    case "$f" in
    *.md)
        size="$(stat -c %s "$f")"
        tail -c "$size" "${stored[0]}" | cmp -s - "$f" || fail "$(basename "$f") stored wrongly"
        head -c 4 "${stored[0]}" | grep -q -- '---' || fail "$(basename "$f") has no frontmatter" ;;
    *) cmp -s "$f" "${stored[0]}" || fail "$(basename "$f") stored wrongly" ;;
    esac
done

# Files under real names and records match one to one; only dot-named temporary files of a
# copy in progress could stand beside them, and none may be left.
find "$vault" -type f -name '.pelmarin-*.tmp' | grep -q . && fail "temporary files left: $(find "$vault" -name '.pelmarin-*.tmp' | head -3)"
find "$vault" -type f | sort >"$work/on-disk"
q "SELECT stored_path FROM manifest_records" | sort >"$work/recorded"
diff "$work/on-disk" "$work/recorded" >"$work/diff" || { cat "$work/diff"; fail "files and records differ"; }

echo "ok: $runs runs, $killed killed, $files sources each stored once"

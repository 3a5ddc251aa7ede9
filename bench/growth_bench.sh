#!/usr/bin/env bash
# Costs that grow with the work, for two builds side by side: reads of the database and its log
# thousand by thousand over one import of 10,000 files (strace, bench/reads_per_thousand.py), the
# import's time per item at 1,000, 10,000 and 50,000 files, what an item writes, flushes and asks
# of the system at 1,000 files (bench/io_per_item.py), and the dry run's peak memory at 2,000 and
# 20,000 files in both forms. Figures go to standard output as Markdown.
#
#   bench/growth_bench.sh BEFORE_PELMARIN AFTER_PELMARIN
#
# Each import runs into a new app-data folder. IMPORT_COUNTS (default "1000 10000 50000") and
# DRY_COUNTS (default "2000 20000") set the sizes. Needs: python3, strace, GNU time, about 1 GiB
# free in $TMPDIR.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
before="$(realpath "$1")"
after="$(realpath "$2")"
work="$(mktemp -d "${TMPDIR:-/tmp}/pelmarin-growth.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export PELMARIN_LOG=  # no log records on standard output
export NO_COLOR=1

new_app() {
    local dir="$work/app-$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    "$2" --app-data-dir "$dir" config show >/dev/null
    printf '%s' "$dir"
}

make_small_files() {
    local dir="$1" count="$2"
    [ -d "$dir" ] && return
    mkdir -p "$dir"
    # 4 KiB of distinct content per file, so that none is a duplicate of another.
    head -c $((count * 4096)) /dev/urandom | split -a 5 -d -b 4096 - "$dir/f"
}

# timed NAME CMD...: sets SECS (wall), CPU (user + system seconds) and RSS_MB.
timed() {
    local log="$work/$1.time"; shift
    /usr/bin/time -f '%e %U %S %M' -o "$log" "$@" >/dev/null 2>"$work/err" || { tail -5 "$work/err" >&2; exit 1; }
    read -r SECS user sys rss <"$log"
    CPU="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')"
    RSS_MB="$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')"
}
ms() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.3f", s * 1000 / n }'; }

echo "## Reads of the database and log, per item, over one import of 10,000 files"
echo
make_small_files "$work/src-10000" 10000
for build in before after; do
    bin="${!build}"
    echo "$build:"
    echo
    echo '```'
    python3 "$here/reads_per_thousand.py" 10000 "$bin" --app-data-dir "$(new_app reads "$bin")" import --process "$work/src-10000"
    echo '```'
    echo
done

echo "## Per item of 1,000 files"
echo
echo "| Run | Bytes written | Log (-wal) | Database (checkpoints) | Copies and other files | Writes to the log | Flushes | Lock calls | System calls | Reads of the database and log |"
echo "|---|---|---|---|---|---|---|---|---|---|"
make_small_files "$work/src-1000" 1000
for build in before after; do
    bin="${!build}"
    python3 "$here/io_per_item.py" 1000 "import --process, $build" "$bin" --app-data-dir "$(new_app io "$bin")" import --process "$work/src-1000"
done

echo
echo "## Import time per item (wall; processor time user + system)"
echo
echo "| Files | Before | After | Peak memory before / after |"
echo "|---|---|---|---|"
for count in ${IMPORT_COUNTS:-1000 10000 50000}; do
    make_small_files "$work/src-$count" "$count"
    sync
    timed "import-before-$count" "$before" --app-data-dir "$(new_app "import-before" "$before")" import --process "$work/src-$count"
    b="$(ms "$SECS" "$count") ms ($(ms "$CPU" "$count") ms)"; b_rss="$RSS_MB"
    rm -rf "$work/app-import-before"
    sync
    timed "import-after-$count" "$after" --app-data-dir "$(new_app "import-after" "$after")" import --process "$work/src-$count"
    echo "| $count | $b | $(ms "$SECS" "$count") ms ($(ms "$CPU" "$count") ms) | $b_rss / $RSS_MB MiB |"
    rm -rf "$work/app-import-after"
done

echo
echo "## Dry run, peak memory"
echo
echo "| Files | Table, before | Table, after | JSON, before | JSON, after |"
echo "|---|---|---|---|---|"
for count in ${DRY_COUNTS:-2000 20000}; do
    make_small_files "$work/src-$count" "$count"
    row="| $count"
    for form in table json; do
        for build in before after; do
            bin="${!build}"
            app="$(new_app dry "$bin")"
            if [ "$form" = json ]; then
                timed "dry" "$bin" --app-data-dir "$app" import --dry-run --json "$work/src-$count"
            else
                timed "dry" "$bin" --app-data-dir "$app" import --dry-run "$work/src-$count"
            fi
            row="$row | $RSS_MB MiB ($SECS s)"
        done
    done
    echo "$row |"
done

#!/usr/bin/env bash
# Hashes one 1 GiB file (warm cache) with sha256_file, `openssl dgst -sha256` and `sha256sum`,
# best of RUNS runs each, and prints MB/s, the ratio to openssl and sha256sum, and peak RSS.
# Usage: bench/hash_bench.sh [build-dir]   (SIZE_MIB and RUNS may be set in the environment)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
size_mib="${SIZE_MIB:-1024}"
runs="${RUNS:-3}"

[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pelmarin_hash_file >/dev/null
hasher="$build/bench/pelmarin_hash_file"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
file="$tmp/data.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$file"
cat "$file" > /dev/null  # warm the page cache

# best_of NAME CMD...: sets BEST_SECS, PEAK_KB and DIGEST for the fastest run.
best_of() {
    local name="$1"; shift
    BEST_SECS=""; PEAK_KB=0
    for _ in $(seq "$runs"); do
        /usr/bin/time -v -o "$tmp/time.txt" "$@" "$file" > "$tmp/out.txt"
        local secs kb
        secs="$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$tmp/time.txt")"
        kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time.txt")"
        if [ -z "$BEST_SECS" ] || awk "BEGIN{exit !($secs < $BEST_SECS)}"; then BEST_SECS="$secs"; fi
        [ "$kb" -gt "$PEAK_KB" ] && PEAK_KB="$kb"
    done
    DIGEST="$(grep -oE '[0-9a-f]{64}' "$tmp/out.txt" | head -n 1)"
    printf '%-22s %8.3f s  %8.0f MB/s  peak RSS %7d KiB  %s\n' "$name" "$BEST_SECS" \
        "$(awk "BEGIN{print $size_mib * 1.048576 / $BEST_SECS}")" "$PEAK_KB" "$DIGEST"
}

echo "file: $size_mib MiB, warm cache, best of $runs; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
grep -qw sha_ni /proc/cpuinfo && echo "cpu has SHA extensions (sha_ni)" || echo "cpu lacks SHA extensions"
best_of "sha256_file" "$hasher";              ours="$BEST_SECS";    ours_digest="$DIGEST"
best_of "openssl dgst -sha256" openssl dgst -sha256; openssl_secs="$BEST_SECS"; openssl_digest="$DIGEST"
best_of "sha256sum" sha256sum;                sum_secs="$BEST_SECS";  sum_digest="$DIGEST"

[ "$ours_digest" = "$openssl_digest" ] && [ "$ours_digest" = "$sum_digest" ] || { echo "DIGESTS DIFFER" >&2; exit 1; }
awk -v o="$ours" -v s="$openssl_secs" -v m="$sum_secs" 'BEGIN {
    printf "time ratio sha256_file / openssl: %.3f  (<= 1.10 expected)\n", o / s
    printf "time ratio sha256_file / sha256sum: %.3f\n", o / m
}'

#!/bin/bash
# Times a refresh (`jx /r`) against `find TREE -type d` on two trees:
#   1. 200 directories holding 200,000 empty files in all: the cost of large directories, which
#      a refresh should not even list when their link count shows they hold no subdirectory;
#   2. 5,000 directories holding a few files each: the cost of a wide tree, of which a refresh
#      reads only as much as its 255 entries need.
# The two commands alternate, one warm-up round and then ROUNDS timed rounds, and the medians
# and the ratio jx/find are printed for each tree, with the target ratio beside it.
#
#   bench/scan_bench.sh [JX]   JX: a release jx to time (default: one built here, in the temp dir)
#   ROUNDS        timed rounds (default 7)
#   BENCH_TMPDIR  where the trees are made (default $TMPDIR, else /tmp)
#   STRICT=1      exit with status 1 when a ratio misses its target
set -euo pipefail
export LC_ALL=C  # EPOCHREALTIME with a decimal point

here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-7}
work=$(mktemp -d "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}/jxbench.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT

mkdir "$work/bin"
if [ $# -ge 1 ]; then
    cp "$1" "$work/bin/jx"
else
    echo "building a release jx ..." >&2
    cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF >/dev/null
    cmake --build "$work/build" --target jx -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
    cp "$work/build/jx" "$work/bin/jx"
fi
# The copy's list file, jx.dat, lies beside it in the temp dir, where it is writable.
jx=$work/bin/jx
list=$work/bin/jx.dat

echo "making the trees in $work ($(stat -f -c %T "$work")) ..." >&2
wide_files=$work/files
mkdir "$wide_files"
for i in $(seq -w 0 199); do
    mkdir "$wide_files/d$i"
    (cd "$wide_files/d$i" && touch f{000..999})
done
many_dirs=$work/dirs
mkdir "$many_dirs"
(cd "$many_dirs" && mkdir t{00..19} && mkdir t{00..19}/l{000..248} && touch t{00..19}/l{000..248}/{a,b,c})

# Runs a command and sets `elapsed` to its wall-clock time in microseconds.
elapsed=0
timed() {
    local start=$EPOCHREALTIME
    "$@"
    local end=$EPOCHREALTIME
    elapsed=$(( 10#${end/./} - 10#${start/./} ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Times both commands on one tree; prints one row and gives status 1 when the ratio misses.
bench_tree() {
    local label=$1 tree=$2 target=$3 expected=$4
    local jx_times=() find_times=() round
    for round in $(seq 0 "$rounds"); do
        cd "$tree"
        timed "$jx" /r
        cd "$work"
        [ "$round" -gt 0 ] && jx_times+=("$elapsed")
        timed find "$tree" -type d >/dev/null
        [ "$round" -gt 0 ] && find_times+=("$elapsed")
    done
    # The refresh must have done its work for the figure to mean anything.
    local stored
    stored=$(grep -c "^$tree" "$list" || true)
    if [ "$stored" -ne "$expected" ]; then
        echo "jx stored $stored entries of $tree, not $expected" >&2
        exit 2
    fi
    local jx_median find_median
    jx_median=$(median "${jx_times[@]}")
    find_median=$(median "${find_times[@]}")
    awk -v label="$label" -v j="$jx_median" -v f="$find_median" -v t="$target" 'BEGIN {
        ratio = j / f
        printf "%-34s %10.3f %10.3f %9.3f %8s %s\n", label, j / 1000, f / 1000, ratio, "<= " t, ratio <= t ? "met" : "MISSED"
        exit ratio <= t ? 0 : 1
    }'
}

printf '%-34s %10s %10s %9s %8s\n' "tree (median of $rounds rounds)" "jx /r ms" "find ms" "jx/find" "target"
missed=0
bench_tree "200 dirs, 200,000 files" "$wide_files" 0.15 201 || missed=1
bench_tree "5,000 dirs, 3 files each" "$many_dirs" 0.05 255 || missed=1
if [ "$missed" -ne 0 ] && [ "${STRICT:-0}" = 1 ]; then exit 1; fi
exit 0

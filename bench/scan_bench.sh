#!/bin/bash
# Times the refresh (`jx /r`) against a baseline measured in the same rounds, on four setups:
#   1. `find TREE -type d` on 200 directories holding 200,000 empty files in all: the cost of
#      large directories, which a refresh should not even list when their link count shows they
#      hold no subdirectory;
#   2. `find` on 5,000 directories holding a few files each: the cost of a wide tree, of which a
#      refresh reads only as much as its 255 entries need;
#   3. `bfs TREE -type d` on a chain of 300 nested directories: opened each relative to its
#      parent, a deep chain costs in proportion to its depth; the list holds the other trees too,
#      so each refresh rewrites it (the kept entries turn round every time), and once more with a
#      list of the chain alone, which a refresh finds as it would write it: the walk on its own;
#   4. the first refresh of the 5,000 directories (the list file removed before it) against a
#      refresh repeated at once on the unchanged tree, which has nothing to write;
#   5. setups 1 and 2 again with a skip list of a dozen patterns beside the list, none of which
#      matches a directory of the trees: the cost of the patterns alone.
# Each figure is the median of the jx runs over the median of the baseline's, for each build of
# jx given (the same code linked against musl and against glibc). The commands alternate, timed
# by bench/alternate, which spawns them itself so that no shell's fork is counted.
#
#   bench/scan_bench.sh [--musl JX] [--glibc JX] [--alternate PROGRAM] [--rows FILE]
#     with no jx given, builds a release jx (and jx-glibc, where musl is installed) and the
#     timer in the temp dir
#   ROUNDS        timed rounds on the two large trees (default 7); the chain and the repeated
#                 refresh, which take milliseconds, get five times as many
#   BENCH_TMPDIR  where the trees are made (default $TMPDIR, else /tmp)
#   STRICT=1      exit with status 1 when a target is missed
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-7}
musl='' glibc='' alternate='' rows=''
while [ $# -gt 0 ]; do
    case $1 in
        --musl) musl=$2 ;;
        --glibc) glibc=$2 ;;
        --alternate) alternate=$2 ;;
        --rows) rows=$2 ;;
        *) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift 2
done
work=$(mktemp -d "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}/jxbench.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT

if [ -z "$musl$glibc" ] || [ -z "$alternate" ]; then
    echo "building a release jx and the timer ..." >&2
    configured=$(cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF)
    targets="jx alternate"
    if grep -q '^-- jx: linked statically against musl' <<<"$configured"; then targets="$targets jx-glibc"; fi
    # shellcheck disable=SC2086
    cmake --build "$work/build" --target $targets -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
    alternate=$work/build/bench/alternate
    if [ -z "$musl$glibc" ]; then
        if [ -x "$work/build/jx-glibc" ]; then musl=$work/build/jx glibc=$work/build/jx-glibc; else glibc=$work/build/jx; fi
    fi
fi
# Each build's copy has its list file, jx.dat, beside it in the temp dir, where it is writable.
builds=()
for build in musl glibc; do
    binary=${!build}
    [ -n "$binary" ] || continue
    mkdir "$work/$build" "$work/$build-skip" "$work/$build-alone"
    cp "$binary" "$work/$build/jx"
    cp "$binary" "$work/$build-skip/jx"
    cp "$binary" "$work/$build-alone/jx"
    # Eleven name patterns, literal and wildcard, and one whole-path pattern, which makes every
    # directory's path be put together for it.
    printf '%s\n' '# build trees' node_modules target build dist __pycache__ '*.egg-info' \
        venv vendor CMakeFiles '*.o.d' '[0-9]*-cache' '/nowhere/*/cache' >"$work/$build-skip/jx.skip"
    builds+=("$build")
done
# The targets are the shipped build's: musl where it was given.
shipped=${builds[0]}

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
# Components of 9 bytes keep the deepest path near 3,000 bytes, within every path limit.
chain=$work/chain
deepest=$chain
for i in $(seq -w 1 300); do deepest=$deepest/level-$i; done
mkdir -p "$deepest"

# Runs the steps written to $steps in ROUNDS rounds after WARMUP and sets median[LABEL] in
# microseconds.
steps=$work/steps
declare -A median
run_steps() {
    local timed label p50
    timed=$("$alternate" "$1" "$2" <"$steps")
    while IFS=$'\t' read -r label _ p50 _; do
        median[$label]=$p50
    done <<<"$timed"
}

# One step line: LABEL DIRECTORY PROGRAM ARGUMENTS..., tab-separated.
step() { local IFS=$'\t'; printf '%s\n' "$*"; }

# The refresh must have done its work for the figure to mean anything.
check_stored() {
    local tree=$1 expected=$2 build stored
    for build in "${builds[@]}"; do
        stored=$(grep -c "^$tree" "$work/$build$variant/jx.dat" || true)
        if [ "$stored" -ne "$expected" ]; then
            echo "jx ($build) stored $stored entries of $tree, not $expected" >&2
            exit 2
        fi
    done
}

# Prints one figure and appends its row: FIGURE TARGET BASELINE_NAME, then per build the label
# of its jx median and of its baseline median. Gives status 1 when the shipped build misses.
missed=0
figure() {
    local name=$1 target=$2 baseline_name=$3
    shift 3
    local cells=() medians="" build ratio shipped_ratio=""
    for build in musl glibc; do
        if [[ " ${builds[*]} " != *" $build "* ]]; then
            cells+=("-")
            continue
        fi
        local mine=${median[$1]} theirs=${median[$2]}
        shift 2
        ratio=$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
        cells+=("$ratio")
        [ "$build" = "$shipped" ] && shipped_ratio=$ratio
        medians+="${medians:+; }$build $(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f ms / %.2f ms", a / 1000, b / 1000 }')"
    done
    # A target of "-" marks a figure shown for what it explains, judged on nothing.
    local verdict=- target_cell=-
    if [ "$target" != - ]; then
        target_cell="<= $target"
        verdict=$(awk -v r="$shipped_ratio" -v t="$target" 'BEGIN { print r <= t ? "PASS" : "FAIL" }')
        [ "$verdict" = PASS ] || missed=1
    fi
    printf '%-52s %8s %8s  %-8s %s  (%s; baseline %s)\n' "$name" "${cells[0]}" "${cells[1]}" "$target_cell" \
        "$verdict" "$medians" "$baseline_name"
    if [ -n "$rows" ]; then
        printf '%s\t%s\t%s\t%s\t%s\t%s (jx / %s)\n' "$name" "${cells[0]}" "${cells[1]}" "$target_cell" "$verdict" \
            "$medians" "$baseline_name" >>"$rows"
    fi
}

printf '%-52s %8s %8s  %-8s %s\n' "figure (medians of alternating rounds)" musl glibc target result

# The two large trees and the chain: every build's refresh, then the baseline, in each round.
# Each round begins with one refresh that is not timed: whichever refresh came first after the
# baseline's walk took about a millisecond longer, and that belongs to neither build.
versus() {
    local name=$1 tree=$2 target=$3 expected=$4 rounds=$5 warmup=$6 baseline_name=$7
    shift 7
    local build labels=()
    {
        step - "$tree" "$work/$shipped$variant/jx" /r
        for build in "${builds[@]}"; do step "$build" "$tree" "$work/$build$variant/jx" /r; done
        step baseline "$work" "$@"
    } >"$steps"
    run_steps "$rounds" "$warmup"
    check_stored "$tree" "$expected"
    for build in "${builds[@]}"; do labels+=("$build" baseline); done
    figure "$name" "$target" "$baseline_name" "${labels[@]}"
}
# Each build's copy without a skip list ($variant empty), or the one with a dozen patterns (-skip).
variant=''
versus "refresh vs find -type d: 200 dirs, 200,000 files" "$wide_files" 0.15 201 "$rounds" 1 find \
    find "$wide_files" -type d
versus "refresh vs find -type d: 5,000 dirs, 3 files each" "$many_dirs" 0.05 255 "$rounds" 1 find \
    find "$many_dirs" -type d
if command -v bfs >/dev/null 2>&1; then
    versus "refresh of a 300-directory chain vs bfs -type d" "$chain" 1.0 255 $((rounds * 5)) 3 bfs \
        bfs "$chain" -type d
    variant=-alone
    versus "  the same with nothing to rewrite: the walk alone" "$chain" - 255 $((rounds * 5)) 3 bfs \
        bfs "$chain" -type d
    variant=''
else
    printf 'refresh of a 300-directory chain vs bfs: bfs is not installed\n'
    [ -z "$rows" ] || printf 'refresh of a 300-directory chain vs bfs (not installed)\t-\t-\t<= 1.0\tSKIP\t-\n' >>"$rows"
fi

# The first refresh writes the list anew; the repeated one finds it as it would write it.
labels=()
{
    for build in "${builds[@]}"; do
        step - "$work" rm -f "$work/$build/jx.dat"
        step "first-$build" "$many_dirs" "$work/$build/jx" /r
        step "repeated-$build" "$many_dirs" "$work/$build/jx" /r
        labels+=("repeated-$build" "first-$build")
    done
} >"$steps"
run_steps $((rounds * 5)) 3
check_stored "$many_dirs" 255
figure "repeated refresh of an unchanged tree vs the first" 0.5 "first refresh" "${labels[@]}"

# The two large trees again, with the skip list: its targets are those without it.
variant=-skip
versus "the same, 200 dirs, with a 12-pattern skip list" "$wide_files" 0.15 201 "$rounds" 1 find \
    find "$wide_files" -type d
versus "the same, 5,000 dirs, with a 12-pattern skip list" "$many_dirs" 0.05 255 "$rounds" 1 find \
    find "$many_dirs" -type d

if [ "$missed" -ne 0 ] && [ "${STRICT:-0}" = 1 ]; then exit 1; fi
exit 0

#!/bin/bash
# What the PowerShell function costs: `jx NAME` through it against `Set-Location (jx NAME)` (the
# program called by its path, as pwsh calls it once it has looked it up) in the same pwsh, inside
# a pseudo-terminal, in alternating rounds of one-candidate jumps on a list of 255 directories; and
# what the profile line adds to pwsh's start (`pwsh -NoProfile -Command` with the line against
# without it, alternating, through bench/alternate). Prints one line a figure and, with --rows,
# appends bench/run's rows.
#
#   bench/pwsh_bench.sh [--musl JX] [--glibc JX] [--alternate PROGRAM] [--rows FILE]
#   ROUNDS (default 5) rounds of JUMPS (default 100) jumps each way; STARTS (default 10) starts
#   each way, after two that are not timed.
#
# Without pwsh (on PATH or in ~/.dotnet/tools) the figures are SKIP rows.
set -euo pipefail
export LC_ALL=C.UTF-8

musl='' glibc='' alternate='' rows=''
while [ $# -gt 0 ]; do
    case $1 in
        --musl) musl=$2 ;;
        --glibc) glibc=$2 ;;
        --alternate) alternate=$2 ;;
        --rows) rows=$2 ;;
        *)
            echo "bench/pwsh_bench.sh: unknown argument $1" >&2
            exit 2
            ;;
    esac
    shift 2
done
rounds=${ROUNDS:-5} jumps=${JUMPS:-100} starts=${STARTS:-10}
jump_figure='pwsh: jx NAME through the function / Set-Location (jx NAME)'
start_figure='pwsh: start with the profile line / without'

row() { [ -z "$rows" ] || printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

pwsh=$(command -v pwsh || echo "${HOME:-/root}/.dotnet/tools/pwsh")
if [ ! -x "$pwsh" ] || ! command -v script >/dev/null 2>&1; then
    echo "pwsh (or script, for the pseudo-terminal) is not installed: no PowerShell figures"
    row "$jump_figure (pwsh not installed)" - - '<= 1.3' SKIP -
    row "$start_figure (pwsh not installed)" - - - SKIP -
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/jxbench-pwsh.XXXXXX")
trap 'rm -rf "$work"' EXIT
export POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off DOTNET_CLI_TELEMETRY_OPTOUT=1 \
    DOTNET_NOLOGO=1

# The list: 254 directories and the one the jumps go to, in CR LF lines.
mkdir -p "$work/tree/target"
for i in $(seq 1 254); do
    mkdir -p "$work/tree/d$i"
    printf '%s\r\n' "$work/tree/d$i"
done >"$work/list"
printf '%s\r\n' "$work/tree/target" >>"$work/list"

cat >"$work/jumps.ps1" <<'EOF'
$ErrorActionPreference = 'Stop'
Invoke-Expression (& { (jx --init powershell | Out-String) })
$program = (Get-Command -Name jx -CommandType Application -TotalCount 1).Source
$start = $PWD.ProviderPath
$target = $env:JXB_TARGET
$jumps = [int]$env:JXB_JUMPS
jx target
if ($PWD.ProviderPath -ne $target) { throw "the function went to $($PWD.ProviderPath)" }
Set-Location (& $program target)
if ($PWD.ProviderPath -ne $target) { throw "the program sent pwsh to $($PWD.ProviderPath)" }
Set-Location -LiteralPath $start
for ($i = 0; $i -lt 20; ++$i) {
    jx target
    Set-Location -LiteralPath $start
    Set-Location (& $program target)
    Set-Location -LiteralPath $start
}
$function = [System.Collections.Generic.List[double]]::new()
$bare = [System.Collections.Generic.List[double]]::new()
$clock = [System.Diagnostics.Stopwatch]::new()
for ($round = 0; $round -lt [int]$env:JXB_ROUNDS; ++$round) {
    $clock.Restart()
    for ($i = 0; $i -lt $jumps; ++$i) {
        jx target
        Set-Location -LiteralPath $start
    }
    $function.Add($clock.Elapsed.TotalMilliseconds / $jumps)
    $clock.Restart()
    for ($i = 0; $i -lt $jumps; ++$i) {
        Set-Location (& $program target)
        Set-Location -LiteralPath $start
    }
    $bare.Add($clock.Elapsed.TotalMilliseconds / $jumps)
}
function Median($values) { $sorted = @($values | Sort-Object); $sorted[[int][Math]::Floor($sorted.Count / 2)] }
[System.IO.File]::WriteAllText($env:JXB_OUT, "$(Median $function) $(Median $bare)")
EOF

declare -A jump_ratio jump_medians start_ratio start_medians
shipped=musl
[ -n "$musl" ] || shipped=glibc
for build in musl glibc; do
    jx=$musl
    [ "$build" = musl ] || jx=$glibc
    [ -n "$jx" ] || continue
    mkdir -p "$work/$build/bin" "$work/$build/start"
    cp "$jx" "$work/$build/bin/jx"
    cp "$work/list" "$work/$build/bin/jx.dat"
    rm -f "$work/$build/out"
    (cd "$work/$build/start" &&
        PATH=$work/$build/bin:$PATH JXB_TARGET=$work/tree/target JXB_JUMPS=$jumps JXB_ROUNDS=$rounds \
        JXB_OUT=$work/$build/out script -qec "'$pwsh' -NoLogo -NoProfile -File '$work/jumps.ps1'" \
            /dev/null >"$work/$build/log" 2>&1) || true
    if [ ! -s "$work/$build/out" ]; then
        cat "$work/$build/log" >&2
        echo "bench/pwsh_bench.sh: the jumps in pwsh did not finish ($build)" >&2
        exit 1
    fi
    read -r mine theirs <"$work/$build/out" || [ -n "${theirs:-}" ]
    jump_ratio[$build]=$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
    jump_medians[$build]=$(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.2f ms / %.2f ms", a, b }')

    if [ -n "$alternate" ]; then
        # shellcheck disable=SC2016
        line='Invoke-Expression (& { (jx --init powershell | Out-String) })'
        timed=$({
            printf 'without\t%s\t%s\t-NoLogo\t-NoProfile\t-NonInteractive\t-Command\t%s\n' \
                "$work/$build/start" "$pwsh" 'exit 0'
            printf 'with\t%s\t%s\t-NoLogo\t-NoProfile\t-NonInteractive\t-Command\t%s\n' \
                "$work/$build/start" "$pwsh" "$line; exit 0"
        } | PATH=$work/$build/bin:$PATH "$alternate" "$starts" 2)
        with=$(awk -F '\t' '$1 == "with" { print $3 }' <<<"$timed")
        without=$(awk -F '\t' '$1 == "without" { print $3 }' <<<"$timed")
        start_ratio[$build]=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f", a / b }')
        start_medians[$build]=$(awk -v a="$with" -v b="$without" \
            'BEGIN { printf "%.1f ms / %.1f ms, +%.1f ms", a / 1000, b / 1000, (a - b) / 1000 }')
    fi
done

# The figure's cells (musl, glibc) and the medians behind them, from the tables named.
cells() {
    local build
    for build in musl glibc; do
        case $1 in
            jump) printf '%s\t' "${jump_ratio[$build]:--}" ;;
            start) printf '%s\t' "${start_ratio[$build]:--}" ;;
        esac
    done
}
medians() {
    local build text out=''
    for build in musl glibc; do
        case $1 in
            jump) text=${jump_medians[$build]:-} ;;
            start) text=${start_medians[$build]:-} ;;
        esac
        [ -z "$text" ] || out+="${out:+; }$build $text"
    done
    echo "$out"
}
verdict=$(awk -v r="${jump_ratio[$shipped]}" 'BEGIN { print r <= 1.3 ? "PASS" : "FAIL" }')
IFS=$'\t' read -r musl_cell glibc_cell <<<"$(cells jump)"
printf '%-64s %8s %8s  %-8s %s  (%s)\n' "$jump_figure" "$musl_cell" "$glibc_cell" '<= 1.3' "$verdict" \
    "$(medians jump)"
row "$jump_figure" "$musl_cell" "$glibc_cell" '<= 1.3' "$verdict" \
    "$(medians jump) (function / bare, $rounds rounds of $jumps)"
if [ -n "$alternate" ]; then
    IFS=$'\t' read -r musl_cell glibc_cell <<<"$(cells start)"
    printf '%-64s %8s %8s  %-8s %s  (%s)\n' "$start_figure" "$musl_cell" "$glibc_cell" - - \
        "$(medians start)"
    row "$start_figure" "$musl_cell" "$glibc_cell" - - "$(medians start) (with / without, $starts starts)"
fi

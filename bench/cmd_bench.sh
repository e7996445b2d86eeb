#!/bin/bash
# The jump in cmd.exe, under wine: `call jx NAME` through jx.cmd against the form cmd.exe has in
# place of `cd "$(jx NAME)"`, `for /f "delims=" %d in ('jx.exe NAME') do cd /d "%d"`, which runs
# jx.exe in a cmd.exe of its own. Each round is one `wine cmd /c` run of a batch file making JUMPS
# jumps one way, each followed by a change back; a round of the changes back alone is timed beside
# them and taken off both, so that wine's start and the loop's own cost fall out. The three kinds
# of round take turns through bench/alternate, after one round of each untimed; each figure is the
# median over the rounds.
#
#   bench/cmd_bench.sh JX_EXE --alternate PROGRAM [--rounds N] [--jumps N] [--rows FILE]
#
# WINEPREFIX is wine's as given (a prefix made before saves the half minute a new one takes).
# Prints a report; with --rows, appends bench/run's summary row to FILE. The exit status is 0
# whether or not the target is met, 1 when the benchmark could not run or a jump went wrong.
set -euo pipefail
export LC_ALL=C

usage='usage: bench/cmd_bench.sh JX_EXE --alternate PROGRAM [--rounds N] [--jumps N] [--rows FILE]'
jx_exe=${1:?$usage}
shift
rounds=5 jumps=50 rows="" alternate=""
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --jumps) jumps=$2; shift 2 ;;
        --rows) rows=$2; shift 2 ;;
        --alternate) alternate=$2; shift 2 ;;
        *) echo "cmd_bench: unknown argument $1" >&2; exit 1 ;;
    esac
done
if [ -z "$alternate" ]; then
    echo "$usage" >&2
    exit 1
fi
# No display, no debug chatter, and neither the .NET nor the HTML engine installer.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A new prefix is made by the first program wine runs, and is not ready for the next until wine is
# done with it: one run of nothing first, whose server is then waited out.
# Then the server is kept for ten seconds past its last program, so that every round finds it up,
# and goes by itself after the last.
wine cmd /c exit >/dev/null 2>&1 || true
wineserver -w 2>/dev/null || true
wineserver -p10

base=$(mktemp -d "${TMPDIR:-/tmp}/jxcmdbench.XXXXXX")
trap 'rm -rf "$base"' EXIT
windows() { printf 'Z:%s' "${1//\//\\}"; }
mkdir -p "$base/app" "$base/cmd" "$base/tree/start" "$base/tree/src/quarkbridge" "$base/tree/src/quartz"
cp "$jx_exe" "$base/app/jx.exe"
target=$(windows "$base/tree/src/quarkbridge")
start=$(windows "$base/tree/start")
printf '%s\r\n%s\r\n' "$(windows "$base/tree/src/quartz")" "$target" >"$base/app/jx.dat"
wine "$base/app/jx.exe" --init cmd >"$base/cmd/jx.cmd"

# The three batch files: jx.cmd, the bare form, the changes back alone; and one that checks that
# each form lands where it should.
script_path="$(windows "$base/cmd");%PATH%"
{
    printf '@echo off\r\nset "PATH=%s"\r\ncd /d %s\r\n' "$script_path" "$start"
    printf 'for /l %%%%i in (1,1,%d) do (\r\n  call jx quarkbr\r\n  cd /d %s\r\n)\r\n' "$jumps" "$start"
} >"$base/function.cmd"
{
    printf '@echo off\r\nset "PATH=%s"\r\ncd /d %s\r\n' "$(windows "$base/app");%PATH%" "$start"
    printf 'for /l %%%%i in (1,1,%d) do (\r\n' "$jumps"
    printf '  for /f "delims=" %%%%d in (%s) do cd /d "%%%%d"\r\n' "'jx.exe quarkbr'"
    printf '  cd /d %s\r\n)\r\n' "$start"
} >"$base/bare.cmd"
{
    printf '@echo off\r\ncd /d %s\r\n' "$start"
    printf 'for /l %%%%i in (1,1,%d) do (\r\n  cd /d %s\r\n  cd /d %s\r\n)\r\n' "$jumps" "$start" "$start"
} >"$base/loop.cmd"
{
    printf '@echo off\r\nset "PATH=%s"\r\ncd /d %s\r\n' "$script_path;$(windows "$base/app")" "$start"
    printf 'call jx quarkbr\r\necho %%CD%%\r\ncd /d %s\r\n' "$start"
    printf 'for /f "delims=" %%%%d in (%s) do cd /d "%%%%d"\r\necho %%CD%%\r\n' "'jx.exe quarkbr'"
} >"$base/check.cmd"

checked=$(cd "$base" && wine cmd /c "$(windows "$base/check.cmd")" | tr -d '\r')
expected=$(printf '%s\n%s' "$target" "$target")
if [ "$checked" != "$expected" ]; then
    printf 'cmd_bench: a jump went wrong; got\n%s\nexpected\n%s\n' "$checked" "$expected" >&2
    exit 1
fi

timed=$(for kind in function bare loop; do
    printf '%s\t%s\twine\tcmd\t/c\t%s\n' "$kind" "$base" "$(windows "$base/$kind.cmd")"
done | "$alternate" "$rounds" 1)
median() { awk -F '\t' -v kind="$1" '$1 == kind { print $3 }' <<<"$timed"; }
f=$(median function) b=$(median bare) l=$(median loop)
report=$(awk -v f="$f" -v b="$b" -v l="$l" -v n="$jumps" 'BEGIN {
    fj = (f - l) / n / 1000; bj = (b - l) / n / 1000
    printf "%.3f\t%.2f ms / %.2f ms a jump (wine; rounds of %d jumps, the loop alone %.1f ms a round)", fj / bj, fj, bj, n, l / 1000 }')
echo "cmd.exe under wine: jx NAME through jx.cmd vs for /f ... cd /d: ${report%%$'\t'*} (${report#*$'\t'})"
printf '  %s\n' "${timed//$'\n'/$'\n'  }"
if [ -n "$rows" ]; then
    printf 'cmd.exe (wine): jx NAME through jx.cmd vs for /f ... cd /d\t%s\t-\t-\t-\t%s\n' \
        "${report%%$'\t'*}" "${report#*$'\t'}" >>"$rows"
fi

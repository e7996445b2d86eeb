#!/bin/bash
# The Windows build in CI: cross-builds jx.exe and its unit tests with mingw-w64, runs the unit
# tests under wine, and runs the end-to-end tests (tests/wine, built for this machine) that drive
# jx.exe and wine's cmd.exe in a pseudo-terminal. On Debian 12, as root or with sudo.
#   scripts/ci-windows.sh [SOURCE_DIR]     (default: this source tree)
#   BUILD_DIR    the cross-build directory (default build-ci-win in SOURCE_DIR)
#   GTEST_PREFIX where GoogleTest for mingw is built (default build-mingw-gtest in this tree)
# Wine runs in a private prefix under the build directory. Its wineserver is started before the
# tests and one throwaway program run, so that the prefix is made once and every test finds the
# server up; without that each test starts and stops a server, and the helper processes wine
# starts with it keep ctest's output pipe open until the server exits. The server is ended after.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$(cd "${1:-$here}" && pwd)
build=${BUILD_DIR:-$source_dir/build-ci-win}
gtest_prefix=${GTEST_PREFIX:-$here/build-mingw-gtest}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

step() {
    step_name=$1
    step_start=$EPOCHREALTIME
}
step_done() {
    awk -v name="$step_name" -v from="$step_start" -v to="$EPOCHREALTIME" \
        'BEGIN { printf "== %s: %.1f s\n", name, to - from }'
}

"$here/scripts/need-packages.sh" g++-mingw-w64-x86-64-posix wine wine64 googletest cmake make \
    g++ pkg-config libgtest-dev libvterm-dev

step "GoogleTest for mingw"
"$here/scripts/build-gtest-mingw.sh" "$gtest_prefix"
step_done

step "cross-build"
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DJX_MINGW_PREFIX="$gtest_prefix" -DJX_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
step_done

# The end-to-end tests drive jx.exe from this machine, in a pseudo-terminal.
step "end-to-end tests for wine"
e2e=$build/wine-e2e
cmake -S "$source_dir/tests/wine" -B "$e2e" -DJX_EXE="$build/jx.exe" >/dev/null
cmake --build "$e2e" -j "$jobs" --target wine_tests
step_done

# No display, no debug chatter, and neither the .NET nor the HTML engine installer: a console
# program needs none of them, and looking for them is most of a new prefix's cost.
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
trap stop_wine EXIT

step "wine prefix and server"
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit >/dev/null 2>&1
step_done

step "unit tests under wine"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --repeat until-pass:3
step_done

step "end-to-end under wine"
ctest --test-dir "$e2e" -R '^Wine' -j "$jobs" --output-on-failure --repeat until-pass:3
step_done

step "wineserver stop"
stop_wine
trap - EXIT
step_done

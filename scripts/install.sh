#!/bin/sh
# Builds jx, installs it for the current user and enables its shell function.
#   PREFIX      where to install (default ~/.local, so that the list file beside the binary is
#               writable by you)
#   JX_SHELL    the shell to enable (default: the one in $SHELL)
#   JX_PREBUILT a jx already built, installed as it is in place of a build (the tests use it)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local}
build=$here/build-release
bindir=$prefix/bin
mandir=$prefix/share/man/man1

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

build_and_install() {
    # The build needs a C++ compiler, CMake and make; install them from Debian when missing, and
    # musl-tools too, whose C library makes the binary start in about half the time. Elsewhere,
    # where there is no apt-get and musl is missing, the binary is linked against the system's C
    # library.
    missing=
    command -v g++ >/dev/null 2>&1 || missing="$missing g++"
    command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
    command -v make >/dev/null 2>&1 || missing="$missing make"
    if ! command -v musl-gcc >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
        missing="$missing musl-tools"
    fi
    if [ -n "$missing" ]; then
        as_root apt-get update -q
        # shellcheck disable=SC2086
        as_root apt-get install -y -q $missing
    fi

    configured=$(cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix")
    # The line that says which C library the binary is linked against.
    printf '%s\n' "$configured" | sed -n 's/^-- \(jx: \)/\1/p'
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
    cmake --install "$build" >/dev/null
}

if [ -n "${JX_PREBUILT:-}" ]; then
    mkdir -p "$bindir" "$mandir"
    # A copy beside the old binary renamed over it, so that a jx running meanwhile keeps its own.
    cp "$JX_PREBUILT" "$bindir/jx.tmp"
    chmod 755 "$bindir/jx.tmp"
    mv -f "$bindir/jx.tmp" "$bindir/jx"
    cp "$here/docs/jx.1" "$mandir/jx.1"
else
    build_and_install
fi
echo "installed $bindir/jx and $mandir/jx.1"

# The line in the shell's start-up file, which the release's installer adds the same way.
# shellcheck disable=SC1091 # checked on its own
. "$here/scripts/enable-shell.sh"

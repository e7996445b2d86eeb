#!/bin/sh
# Installs jx from the folder this script is in (an unpacked release tarball), for the current
# user, and enables its shell function. Nothing is built.
#   PREFIX   where to install (default ~/.local, so that the list file beside the binary is
#            writable by you)
#   JX_SHELL the shell to enable (default: the one in $SHELL)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
prefix=${PREFIX:-$HOME/.local}
bindir=$prefix/bin
mandir=$prefix/share/man/man1

if [ ! -f "$here/jx" ] || [ ! -f "$here/jx.1" ] || [ ! -f "$here/enable-shell.sh" ]; then
    echo "install: no jx, jx.1 and enable-shell.sh beside this script; run it from the unpacked release" >&2
    exit 1
fi
if ! "$here/jx" --version >/dev/null 2>&1; then
    echo "install: $here/jx does not run on this machine ($(uname -m))" >&2
    exit 1
fi

# Each file is copied beside its place and renamed over it, so that a jx running meanwhile (or
# the shell function calling it) never meets a half-written binary. The list file stays.
place() {
    mkdir -p "$2"
    cp "$1" "$2/.$3.new"
    chmod "$4" "$2/.$3.new"
    mv -f "$2/.$3.new" "$2/$3"
}
place "$here/jx" "$bindir" jx 755
place "$here/jx.1" "$mandir" jx.1 644
echo "installed $bindir/jx and $mandir/jx.1"

# One marked line in the shell's start-up file, added once, as scripts/install.sh adds it.
# shellcheck disable=SC1091 # it lies beside this script, in the release as in the tree
. "$here/enable-shell.sh"

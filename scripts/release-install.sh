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

if [ ! -f "$here/jx" ] || [ ! -f "$here/jx.1" ]; then
    echo "install: no jx and jx.1 beside this script; run it from the unpacked release" >&2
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

# One marked line in the shell's start-up file, added once.
shell=${JX_SHELL:-$(basename "${SHELL:-bash}")}
marker='# jx shell integration'
case $shell in
    bash) rc=$HOME/.bashrc
          line="case \":\$PATH:\" in *\":$bindir:\"*) ;; *) PATH=\"$bindir:\$PATH\" ;; esac; eval \"\$(jx --init bash)\"  $marker" ;;
    zsh)  rc=${ZDOTDIR:-$HOME}/.zshrc
          line="case \":\$PATH:\" in *\":$bindir:\"*) ;; *) PATH=\"$bindir:\$PATH\" ;; esac; eval \"\$(jx --init zsh)\"  $marker" ;;
    fish) rc=${XDG_CONFIG_HOME:-$HOME/.config}/fish/config.fish
          line="fish_add_path -g '$bindir'; jx --init fish | source  $marker" ;;
    dash|ksh|mksh|yash)
          rc=$HOME/.${shell}rc
          [ "$shell" = dash ] && rc=${ENV:-$HOME/.shrc}
          line="eval \"\$(jx --init posix)\"  $marker" ;;
    tcsh) rc=$HOME/.tcshrc
          "$bindir/jx" --init tcsh >"$HOME/.jx.tcsh"
          line="source ~/.jx.tcsh  $marker" ;;
    elvish) rc=${XDG_CONFIG_HOME:-$HOME/.config}/elvish/rc.elv
          line="eval ($bindir/jx --init elvish | slurp)  $marker" ;;
    xonsh) rc=$HOME/.xonshrc
          line="exec(compile(__import__('subprocess').check_output(['$bindir/jx', '--init', 'xonsh']), 'jx', 'exec'))  $marker" ;;
    *)    echo "jx: add the function for your shell yourself: see 'jx --init' and the README" >&2
          exit 0 ;;
esac
mkdir -p "$(dirname "$rc")"
touch "$rc"
if grep -qF "$marker" "$rc"; then
    echo "$rc already enables jx"
else
    printf '%s\n' "$line" >>"$rc"
    echo "enabled jx in $rc; open a new shell, then run 'jx /r' in a directory to list its tree"
fi

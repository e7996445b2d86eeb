#!/bin/sh
# Builds jx, installs it for the current user and enables its shell function.
#   PREFIX   where to install (default ~/.local, so that the list file beside the binary is
#            writable by you)
#   JX_SHELL the shell to enable (default: the one in $SHELL)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local}
build=$here/build-release

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

# The build needs a C++ compiler, CMake and make; install them from Debian when missing, and
# musl-tools too, whose C library makes the binary start in about half the time. Elsewhere, where
# there is no apt-get and musl is missing, the binary is linked against the system's C library.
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
echo "installed $prefix/bin/jx and $prefix/share/man/man1/jx.1"

# One marked line in the shell's start-up file, added once.
shell=${JX_SHELL:-$(basename "${SHELL:-bash}")}
bindir=$prefix/bin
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

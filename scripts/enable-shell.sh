#!/bin/sh
# Sourced by the installers: enable_shell BINDIR adds one marked line that enables jx (installed
# in BINDIR) to the start-up file of the user's shell ($JX_SHELL, else the one in $SHELL), once.
# Each shell jx has a function for is here, so that every installer knows the same ones.

enable_shell() {
    bindir=$1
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
              return 0 ;;
    esac
    mkdir -p "$(dirname "$rc")"
    touch "$rc"
    if grep -qF "$marker" "$rc"; then
        echo "$rc already enables jx"
    else
        printf '%s\n' "$line" >>"$rc"
        echo "enabled jx in $rc; open a new shell, then run 'jx /r' in a directory to list its tree"
    fi
}

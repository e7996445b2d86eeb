#!/bin/sh
# Sourced by the installers once jx is in place: adds one marked line that enables jx, installed
# in $bindir, to the start-up file of the user's shell ($JX_SHELL, else the one in $SHELL), once,
# and says what the user must still do. Every installer knows the same shells from here.
#   bindir  the directory jx was installed in (set by the installer)
: "${bindir:?the installer sets bindir before it reads enable-shell.sh}"

# Literals of the bin directory for each shell's language: quoted in single quotes, with the
# characters that end such a quote escaped as that language escapes them.
sh_quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
backslash_quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/[\\\\']/\\\\&/g")"; }
doubled_quoted() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/''/g")"; }
# PowerShell also ends a single quote at the typographic quotes U+2018 to U+201B; each is doubled
# as the ASCII one is (the sed works on their UTF-8 bytes, whatever the locale).
pwsh_quoted() {
    quoted=$(printf '%s' "$1" | sed "s/'/''/g")
    for quote in "$(printf '\342\200\230')" "$(printf '\342\200\231')" \
        "$(printf '\342\200\232')" "$(printf '\342\200\233')"; do
        quoted=$(printf '%s' "$quoted" | sed "s/$quote/&&/g")
    done
    printf "'%s'" "$quoted"
}

# Whether zsh runs compinit at start-up, which its completion system, and so jx's completion,
# needs. zsh itself is asked, since the start-up files may run it by way of a framework or leave
# it out (Debian's global zshrc runs it only on Ubuntu). The shell runs in a session of its own,
# without a terminal it could wait on, and the answer comes on descriptor 3, apart from anything
# the start-up files print. No answer counts as a yes: nothing is claimed that was not seen.
zsh_runs_compinit() {
    command -v setsid >/dev/null 2>&1 || return 0
    # shellcheck disable=SC2016
    answer=$(setsid -w timeout 10 zsh -i -c 'print -u3 -- ${+functions[compdef]}' \
        3>&1 </dev/null >/dev/null 2>&1) || true
    [ "$answer" != 0 ]
}

# One marked line in the shell's start-up file, added once. Each line puts the bin directory on
# PATH first when it is not there yet (a directory made after login is on no PATH), then loads
# the function.
shell=${JX_SHELL:-$(basename "${SHELL:-bash}")}
marker='# jx shell integration'
sh_bin=$(sh_quoted "$bindir")
sh_path="case \":\$PATH:\" in *:$sh_bin:*) ;; *) PATH=$sh_bin:\$PATH ;; esac"
profile=
case $shell in
    bash) rc=$HOME/.bashrc
          line="$sh_path; eval \"\$(jx --init bash)\"  $marker" ;;
    zsh)  rc=${ZDOTDIR:-$HOME}/.zshrc
          line="$sh_path; eval \"\$(jx --init zsh)\"  $marker" ;;
    fish) rc=${XDG_CONFIG_HOME:-$HOME/.config}/fish/config.fish
          line="fish_add_path -g $(backslash_quoted "$bindir"); jx --init fish | source  $marker" ;;
    dash|ksh|mksh|yash)
          # ksh and mksh read the file ENV names when it is set, else their own; yash reads its
          # own outside its POSIX mode. dash reads one only when ENV names it, and Debian sets
          # none: ~/.profile, which a login reads, then names ~/.shrc, unless ENV names another
          # (ENV is every POSIX shell's, so a ksh or mksh started later reads ~/.shrc too).
          case $shell in
              dash) rc=${ENV:-$HOME/.shrc}
                    [ -n "${ENV:-}" ] || profile=$HOME/.profile ;;
              yash) rc=$HOME/.yashrc ;;
              *)    rc=${ENV:-$HOME/.${shell}rc} ;;
          esac
          line="$sh_path; eval \"\$(jx --init posix)\"  $marker" ;;
    tcsh) # tcsh reads ~/.cshrc only when there is no ~/.tcshrc: a new ~/.tcshrc would hide it.
          rc=$HOME/.tcshrc
          [ -e "$rc" ] || [ ! -e "$HOME/.cshrc" ] || rc=$HOME/.cshrc
          "$bindir/jx" --init tcsh >"$HOME/.jx.tcsh"
          tcsh_bin=$(sh_quoted "$bindir")
          line="if ( \":\${PATH}:\" !~ *:$tcsh_bin:* ) setenv PATH $tcsh_bin:\"\${PATH}\"; source ~/.jx.tcsh  $marker" ;;
    elvish) rc=${XDG_CONFIG_HOME:-$HOME/.config}/elvish/rc.elv
          elvish_bin=$(doubled_quoted "$bindir")
          line="if (not (has-value \$paths $elvish_bin)) { set paths = [$elvish_bin \$@paths] }; eval (jx --init elvish | slurp)  $marker" ;;
    xonsh) rc=$HOME/.xonshrc
          # xonsh's PATH is its own: Python's subprocess searches the one it started with.
          xonsh_bin=$(backslash_quoted "$bindir")
          xonsh_jx=$(backslash_quoted "$bindir/jx")
          line="\$PATH.insert(0, $xonsh_bin) if $xonsh_bin not in \$PATH else None; exec(compile(__import__('subprocess').check_output([$xonsh_jx, '--init', 'xonsh']), 'jx', 'exec'))  $marker" ;;
    pwsh|powershell)
          # The profile pwsh reads on Linux and macOS ($PROFILE, for the current user and host).
          rc=${XDG_CONFIG_HOME:-$HOME/.config}/powershell/Microsoft.PowerShell_profile.ps1
          pwsh_bin=$(pwsh_quoted "$bindir")
          line="if (-not ((\$env:PATH -split ':') -contains $pwsh_bin)) { \$env:PATH = $pwsh_bin + ':' + \$env:PATH }; Invoke-Expression (& { (jx --init powershell | Out-String) })  $marker" ;;
    *)    echo "jx: add the function for your shell yourself: see 'jx --init' and the README" >&2
          exit 0 ;;
esac

# Appends `line` to `file` unless a line there holds the marker; says which it did.
add_marked_line() {
    mkdir -p "$(dirname "$1")"
    touch "$1"
    if grep -qF "$marker" "$1"; then
        echo "$1 already enables jx"
    else
        printf '%s\n' "$2" >>"$1"
        echo "enabled jx in $1"
    fi
}

add_marked_line "$rc" "$line"
if [ -n "$profile" ]; then
    add_marked_line "$profile" ": \"\${ENV:=\$HOME/.shrc}\"; export ENV  $marker"
    echo "dash reads $rc only when ENV names it: $profile now sets ENV from your next login on;" \
        "until then, start dash as 'ENV=$rc dash'"
fi
if [ "$shell" = zsh ] && ! zsh_runs_compinit; then
    echo "zsh completes jx's arguments only once compinit has run, and $rc does not run it:" \
        "add 'autoload -Uz compinit && compinit' to it"
fi
echo "open a new shell, then run 'jx /r' in a directory to list its tree"

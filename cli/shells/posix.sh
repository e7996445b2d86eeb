# jx for POSIX shells (dash, ksh, mksh, yash): eval "$(jx --init posix)" in the shell's rc file
jx() {
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || { unset __jx_file; return 1; }
    case $__jx_file in /*) ;; *) __jx_file=$PWD/$__jx_file ;; esac
    __jx_modes=$({ command stty -g </dev/tty; } 2>/dev/null) || __jx_modes=''
    __jx_status=0
    JX_CHDIR_FILE=$__jx_file command jx "$@" || __jx_status=$?
    while :; do
        __jx_dir=$(command tr -d '\000' <"$__jx_file"; echo x)
        __jx_dir=${__jx_dir%x}
        if [ -n "$__jx_dir" ] || [ ! -s "$__jx_file" ] ||
            ! printf '\000' | command cmp -s - "$__jx_file"; then
            break
        fi
        case $__jx_status in
            0 | 14[7-9] | 150 | 40[3-6])
                __jx_status=0
                command fg >/dev/null 2>&1 || __jx_status=$? ;;
            *)
                { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
                  [ -z "$__jx_modes" ] || command stty "$__jx_modes" </dev/tty; } 2>/dev/null || :
                : >|"$__jx_file"
                break ;;
        esac
    done
    if [ -s "$__jx_file" ]; then
        if printf '%s\000' "$__jx_dir" | command cmp -s - "$__jx_file"; then
            command cd -- "$__jx_dir" || __jx_status=1
        else
            printf 'jx: this shell cannot hold the name of the directory found\n' >&2
            __jx_status=1
        fi
    fi
    command rm -f -- "$__jx_file"
    set -- "$__jx_status"
    unset __jx_modes __jx_file __jx_status __jx_dir
    return "$1"
}

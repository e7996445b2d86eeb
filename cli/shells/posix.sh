# jx for POSIX shells (dash, ksh, mksh, yash): eval "$(jx --init posix)" in the shell's rc file
jx() {
    __jx_status=0
    if [ -n "${YASH_VERSION-}" ]; then
        { __jx_out=$(JX_CHDIR_FD=3 exec jx "$@" 3>&1 >&4 4>&-); } 4>&1 || __jx_status=$?
    else
        { __jx_out=$(JX_CHDIR_FD=3 command jx "$@" 3>&1 >&4 4>&-); } 4>&1 || __jx_status=$?
    fi
    case $__jx_out in
        */.)
            __jx_dir=/${__jx_out#*/}
            __jx_count=${__jx_out%%/*}
            case $__jx_count in
                *~*) __jx_count=${__jx_count##*~} ;;
                *) __jx_count= ;;
            esac
            if [ -n "${YASH_VERSION-}" ] && [ -n "$__jx_count" ] &&
                [ "${#__jx_dir}" != "$((${__jx_count%;} + 2))" ]; then
                printf 'jx: this shell cannot hold the name of the directory found\n' >&2
                __jx_status=1
            else
                command cd -- "$__jx_dir" || __jx_status=1
            fi ;;
        */*)
            printf 'jx: this shell cannot hold the name of the directory found\n' >&2
            __jx_status=1 ;;
        *\;)
            __jx_out=${__jx_out%;}
            __jx_out=${__jx_out##*;}
            case $__jx_out in
                +*)
                    __jx_out=${__jx_out#+}
                    { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
                      [ -z "$__jx_out" ] || command stty "$__jx_out" </dev/tty; } 2>/dev/null || : ;;
            esac ;;
    esac
    set -- "$__jx_status"
    unset __jx_out __jx_status __jx_dir __jx_count
    return "$1"
}

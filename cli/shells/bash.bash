# jx for bash: eval "$(jx --init bash)" in ~/.bashrc
jx() {
    local __jx_out __jx_status=0 __jx_modes
    { __jx_out=$(JX_CHDIR_FD=3 exec jx "$@" 3>&1 >&4 4>&-); } 4>&1 || __jx_status=$?
    if [[ $__jx_out == */. ]]; then
        builtin cd -- "/${__jx_out#*/}" || __jx_status=1
    elif [[ $__jx_out == *\; ]]; then
        __jx_modes=${__jx_out%;}
        __jx_modes=${__jx_modes##*;}
        if [[ $__jx_modes == +* ]]; then
            { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
              [[ $__jx_modes == + ]] || command stty "${__jx_modes#+}" </dev/tty; } 2>/dev/null || :
        fi
    fi
    return "$__jx_status"
}
_jx_complete() {
    COMPREPLY=()
    if ((COMP_CWORD > 1)); then
        case ${COMP_WORDS[1]}:$COMP_CWORD in
            --add:* | --forget:2) compopt -o dirnames 2>/dev/null || : ;;
            --list:2) [[ -0 != "$2"* ]] || COMPREPLY=(-0) ;;
            --init:2) mapfile -t COMPREPLY < <(compgen -W '@SHELLS@' -- "$2") ;;
        esac
        return 0
    fi
    if [[ $2 == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '@OPTIONS@' -- "$2")
        return 0
    fi
    local __jx_prefix='' __jx_quote='' __jx_name __jx_i __jx_c
    case ${COMP_WORDS[1]} in
        \"*) __jx_quote='"' ;;
        \'*) __jx_quote="'" ;;
    esac
    for ((__jx_i = 0; __jx_i < ${#2}; __jx_i++)); do
        __jx_c=${2:__jx_i:1}
        if [[ $__jx_c == \\ && $__jx_quote != "'" ]] &&
            [[ -z $__jx_quote || ${2:__jx_i+1:1} == [\"\$\`\\] ]]; then
            __jx_i=$((__jx_i + 1))
            __jx_c=${2:__jx_i:1}
        fi
        __jx_prefix+=$__jx_c
    done
    while IFS= read -r __jx_name; do
        case $__jx_quote in
            \")
                __jx_name=${__jx_name//\\/\\\\}
                __jx_name=${__jx_name//\"/\\\"}
                __jx_name=${__jx_name//\$/\\\$}
                __jx_name=${__jx_name//\`/\\\`} ;;
            \') __jx_name=${__jx_name//\'/\'\\\'\'} ;;
            *) printf -v __jx_name '%q' "$__jx_name" ;;
        esac
        COMPREPLY+=("$__jx_name")
    done < <(command jx --complete "$__jx_prefix" 2>/dev/null)
}
complete -F _jx_complete jx

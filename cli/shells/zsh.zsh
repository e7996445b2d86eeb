# jx for zsh: eval "$(jx --init zsh)" in ~/.zshrc
jx() {
    local __jx_out __jx_status=0 __jx_modes __jx_int=
    () {
        setopt localoptions localtraps
        trap '__jx_int=1' INT
        { __jx_out=$(JX_CHDIR_FD=3 command jx "$@" 3>&1 >&4 4>&-) } 4>&1 || __jx_status=$?
    } "$@"
    __jx_modes=${__jx_out%%/*}
    [[ $__jx_modes != *=* ]] || __jx_status=${${__jx_modes##*=}%%;*}
    if [[ $__jx_out == */. ]]; then
        builtin cd -- "/${__jx_out#*/}" || __jx_status=1
    elif [[ $__jx_out == *\; ]]; then
        __jx_modes=${__jx_out%;}
        __jx_modes=${__jx_modes##*;}
        if [[ $__jx_modes == +* ]]; then
            { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
              [[ $__jx_modes == + ]] || command stty "${__jx_modes#+}" </dev/tty } 2>/dev/null || :
        fi
    fi
    if [[ -n $__jx_int ]]; then
        ((ZSH_SUBSHELL == 0)) || exit $__jx_status
        kill -INT $$
    fi
    return $__jx_status
}
_jx() {
    if ((CURRENT > 2)); then
        case $words[2]:$CURRENT in
            --add:* | --forget:3) _files -/ ;;
            --list:3) compadd -- -0 ;;
            --init:3) compadd -- @SHELLS@ ;;
            *) return 1 ;;
        esac
        return
    fi
    if [[ $PREFIX == -* ]]; then
        compadd -- @OPTIONS@
        return
    fi
    local -a __jx_names
    __jx_names=("${(@f)$(command jx --complete "${(Q)PREFIX}" 2>/dev/null)}")
    compadd -U -- "${(@)__jx_names:#}"
}
_jx_register() {
    precmd_functions=("${(@)precmd_functions:#_jx_register}")
    if (($+functions[compdef])); then
        compdef _jx jx
    fi
}
if (($+functions[compdef])); then
    compdef _jx jx
else
    precmd_functions+=(_jx_register)
fi

# jx for zsh: eval "$(jx --init zsh)" in ~/.zshrc
jx() {
    local __jx_file __jx_status=0 __jx_dir='' __jx_modes __jx_ended='' __jx_depth=$ZSH_SUBSHELL
    __jx_modes=$({ command stty -g </dev/tty } 2>/dev/null) || __jx_modes=''
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    [[ $__jx_file == /* ]] || __jx_file=$PWD/$__jx_file
    {
        JX_CHDIR_FILE=$__jx_file command jx "$@" || __jx_status=$?
        __jx_ended=1
        IFS= read -r -d '' __jx_dir <"$__jx_file" || __jx_dir=''
        if [[ -z $__jx_dir && -s $__jx_file ]]; then
            _jx_repair "$__jx_modes"
        elif [[ -n $__jx_dir ]] && ((ZSH_SUBSHELL == __jx_depth)); then
            builtin cd -- "$__jx_dir" || __jx_status=1
        fi
    } always {
        if [[ -z $__jx_ended && -o monitor ]]; then
            typeset -ga __jx_later
            __jx_later+=("$__jx_file" "$__jx_modes")
            ((${precmd_functions[(Ie)_jx_resume]:-0})) || precmd_functions+=(_jx_resume)
        elif [[ -z $__jx_dir ]] || ((ZSH_SUBSHELL == __jx_depth)); then
            command rm -f -- "$__jx_file"
        fi
    }
    return $__jx_status
}
_jx_repair() {
    { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
      [[ -z $1 ]] || command stty "$1" </dev/tty } 2>/dev/null || :
}
_jx_resume() {
    local __jx_dir __jx_i
    local -a __jx_left
    zmodload zsh/parameter 2>/dev/null || :
    for ((__jx_i = 1; __jx_i < ${#__jx_later}; __jx_i += 2)); do
        __jx_dir=''
        [[ -e $__jx_later[__jx_i] ]] || continue
        IFS= read -r -d '' __jx_dir <"$__jx_later[__jx_i]" || __jx_dir=''
        if [[ -n $__jx_dir ]]; then
            builtin cd -- "$__jx_dir" || :
        elif ((${#jobstates})); then
            __jx_left+=("$__jx_later[__jx_i]" "$__jx_later[__jx_i + 1]")
            continue
        elif [[ -s $__jx_later[__jx_i] ]]; then
            _jx_repair "$__jx_later[__jx_i + 1]"
        fi
        command rm -f -- "$__jx_later[__jx_i]"
    done
    __jx_later=("${__jx_left[@]}")
    ((${#__jx_later})) || precmd_functions=("${(@)precmd_functions:#_jx_resume}")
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

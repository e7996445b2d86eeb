# jx for fish: jx --init fish | source, in ~/.config/fish/config.fish
function jx
    set -l __jx_tmp /tmp
    test -n "$TMPDIR"; and set __jx_tmp $TMPDIR
    set -l __jx_modes (command sh -c 'exec stty -g </dev/tty' 2>/dev/null)
    set -l __jx_file (command mktemp "$__jx_tmp/jx.XXXXXXXX"); or return 1
    string match -q -- '/*' $__jx_file; or set __jx_file $PWD/$__jx_file
    set -l __jx_from $PWD
    JX_CHDIR_FILE=$__jx_file command jx $argv
    set -l __jx_status $status
    set -l __jx_dir
    while read -z __jx_dir <$__jx_file; and test -z "$__jx_dir"
        if test $__jx_status -ne 0
            command sh -c 'printf "\030\033[0m\033[?1049l\033[?25h" >/dev/tty
                [ -z "$1" ] || stty "$1" </dev/tty' sh "$__jx_modes" 2>/dev/null
            break
        end
        builtin fg 2>/dev/null
        set __jx_status $status
    end
    if test -n "$__jx_dir"
        builtin cd -- $__jx_dir; or set __jx_status 1
    end
    command rm -f -- $__jx_file
    if test "$PWD" != "$__jx_from"
        set -g -a dirprev $__jx_from
        set -e dirnext
        set -g __fish_cd_direction prev
    end
    return $__jx_status
end
complete -c jx -f
complete -c jx -f -n __fish_is_first_arg -a '(command jx --complete (string unescape -- (commandline -ct)) 2>/dev/null)'
complete -c jx -f -n __fish_is_first_arg -l @OPTION@ -d '@DESCRIPTION@'
complete -c jx -f -n '__fish_seen_argument -l add; or begin; __fish_seen_argument -l forget; and test (count (commandline -poc)) -eq 2; end' -a '(__fish_complete_directories (commandline -ct))'
complete -c jx -f -n '__fish_seen_argument -l list; and test (count (commandline -poc)) -eq 2' -a -0
complete -c jx -f -n '__fish_seen_argument -l init; and test (count (commandline -poc)) -eq 2' -a '@SHELLS@'

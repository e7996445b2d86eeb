# jx for fish: jx --init fish | source, in ~/.config/fish/config.fish
function jx
    set -l __jx_from $PWD
    set -l __jx_out
    set -l __jx_status
    set -g __jx_control full
    status is-interactive-job-control; and set __jx_control interactive
    status is-no-job-control; and set __jx_control none
    status job-control none
    begin
        JX_CHDIR_FD=3 command jx $argv 3>&1 >&4 4>&- | read -z __jx_out
        set __jx_status $pipestatus[1]
    end 4>&1
    __jx_job_control
    if string match -q -- '*/.' $__jx_out
        builtin cd -- (string replace -r -- '^[^/]*' '' $__jx_out | string collect); or set __jx_status 1
    else if string match -q -- '*;' $__jx_out
        set -l __jx_last (string split -- ';' $__jx_out)[-2]
        if string match -q -- '+*' $__jx_last
            printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty 2>/dev/null
            set -l __jx_modes (string sub -s 2 -- $__jx_last)
            test -z "$__jx_modes"; or command stty $__jx_modes </dev/tty 2>/dev/null
        end
    end
    if test "$PWD" != "$__jx_from"
        set -g -a dirprev $__jx_from
        set -e dirnext
        set -g __fish_cd_direction prev
    end
    return $__jx_status
end
function __jx_job_control --on-event fish_prompt
    set -q __jx_control; or return 0
    status job-control $__jx_control
    set -e __jx_control
end
complete -c jx -f
complete -c jx -f -n __fish_is_first_arg -a '(command jx --complete (string unescape -- (commandline -ct)) 2>/dev/null)'
complete -c jx -f -n __fish_is_first_arg -l @OPTION@ -d '@DESCRIPTION@'
complete -c jx -f -n '__fish_seen_argument -l add; or begin; __fish_seen_argument -l forget; and test (count (commandline -poc)) -eq 2; end' -a '(__fish_complete_directories (commandline -ct))'
complete -c jx -f -n '__fish_seen_argument -l list; and test (count (commandline -poc)) -eq 2' -a -0
complete -c jx -f -n '__fish_seen_argument -l init; and test (count (commandline -poc)) -eq 2' -a '@SHELLS@'

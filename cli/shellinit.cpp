// Each function hands jx a private temporary file in JX_CHDIR_FILE, by its absolute name. jx
// writes the directory it changed to there, ended by a NUL; the function reads it back exactly (no
// word splitting, no evaluation, no loss of trailing newlines) and changes to it with the shell's
// own cd, bypassing any alias or wrapper of cd. The temporary file goes whatever happens.
//
// While jx has the terminal (raw mode, the alternate screen, a hidden cursor) the file holds a
// lone NUL, a name no directory has; jx clears it when it gives the terminal back. Left there,
// the mark says jx was killed outright (SIGKILL, a crash) with its window open, and the function
// leaves the alternate screen, shows the cursor and puts the modes saved before jx ran back. It
// asks nothing of the terminal's modes, since bash, ksh and mksh put their own modes back before
// the function could compare them. Where the shell carries on while jx is stopped (bash, dash,
// ksh, mksh, yash and fish run the rest of the function, with jx left stopped as their current
// job), the mark and the stop's status tell the function, and it brings jx back to the
// foreground: its window returns by itself.
//
// Every function runs silently under the strict options (set -eu, pipefail): a command that may
// fail is tested, so that the temporary file still goes and jx's status is the function's.
#include "cli/shellinit.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

// The completion offers the known last names. The word typed so far is handed over without the
// backslashes that escape its characters. Each name is quoted here for where it goes: with %q on
// a bare word, since readline's own quoting leaves a name that begins with "$" broken; inside an
// opened quote, escaped for that quote, which readline then closes. readline's file-name mode is
// never used: it would add a slash to a name that happens to be a directory here.
// bash names a job by its command's text, so the function finds its own stopped jx by that.
constexpr const char* BashInit = R"init(# jx for bash: eval "$(jx --init bash)" in ~/.bashrc
jx() {
    local __jx_file __jx_status=0 __jx_dir='' __jx_modes
    __jx_modes=$({ command stty -g </dev/tty; } 2>/dev/null) || __jx_modes=''
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    [[ $__jx_file == /* ]] || __jx_file=$PWD/$__jx_file
    JX_CHDIR_FILE=$__jx_file command jx "$@" || __jx_status=$?
    while IFS= read -r -d '' __jx_dir <"$__jx_file" && [[ -z $__jx_dir ]]; do
        if ((__jx_status < 147 || __jx_status > 150)); then
            { printf '\030\033[0m\033[?1049l\033[?25h' >/dev/tty
              [[ -z $__jx_modes ]] || command stty "$__jx_modes" </dev/tty; } 2>/dev/null || :
            break
        fi
        __jx_status=0
        # shellcheck disable=SC2016
        builtin fg '%?JX_CHDIR_FILE=$__jx_file' >/dev/null 2>&1 || __jx_status=$?
    done
    if [[ -n $__jx_dir ]]; then
        builtin cd -- "$__jx_dir" || __jx_status=1
    fi
    command rm -f -- "$__jx_file"
    return "$__jx_status"
}
_jx_complete() {
    COMPREPLY=()
    if ((COMP_CWORD > 1)); then
        case ${COMP_WORDS[1]}:$COMP_CWORD in
            --add:* | --forget:2) compopt -o dirnames 2>/dev/null || : ;;
            --list:2) [[ -0 != "$2"* ]] || COMPREPLY=(-0) ;;
            --init:2) mapfile -t COMPREPLY < <(compgen -W 'bash zsh fish posix tcsh elvish xonsh' -- "$2") ;;
        esac
        return 0
    fi
    if [[ $2 == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--list --add --forget --clean --init --complete --help --version' -- "$2")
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
)init";

// zsh stops the whole function with jx and, once it is continued, runs the rest in a subshell
// (ZSH_SUBSHELL counts it), whose cd would be lost. So a function cut short keeps the file, and
// the shell takes the directory from it at a later prompt, once the subshell has left it there;
// a file no job can fill any more goes then, its terminal repaired when the mark is left. The
// completion registers itself now where compinit has run, else at the first prompt.
constexpr const char* ZshInit =
    R"init(# jx for zsh: eval "$(jx --init zsh)" in ~/.zshrc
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
            --init:3) compadd -- bash zsh fish posix tcsh elvish xonsh ;;
            *) return 1 ;;
        esac
        return
    fi
    if [[ $PREFIX == -* ]]; then
        compadd -- --list --add --forget --clean --init --complete --help --version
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
)init";

// fish reports a failed redirection of its own on its stderr, so /dev/tty is opened by sh.
// dirprev is kept as fish's cd keeps it, so that `cd -` and prevd come back. A jx stopped with
// its window open has status 0 here, and fg with no job named takes the last one, jx.
constexpr const char* FishInit =
    R"init(# jx for fish: jx --init fish | source, in ~/.config/fish/config.fish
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
complete -c jx -f -n __fish_is_first_arg -l list -d 'print the known directories'
complete -c jx -f -n __fish_is_first_arg -l add -d 'add directories without a scan'
complete -c jx -f -n __fish_is_first_arg -l forget -d 'drop a directory and those below it'
complete -c jx -f -n __fish_is_first_arg -l clean -d 'drop what is no longer a directory'
complete -c jx -f -n __fish_is_first_arg -l init -d 'print the shell function'
complete -c jx -f -n __fish_is_first_arg -l complete -d 'print known names, for completion'
complete -c jx -f -n __fish_is_first_arg -l help -d 'print the help'
complete -c jx -f -n __fish_is_first_arg -l version -d 'print the version'
complete -c jx -f -n '__fish_seen_argument -l add; or begin; __fish_seen_argument -l forget; and test (count (commandline -poc)) -eq 2; end' -a '(__fish_complete_directories (commandline -ct))'
complete -c jx -f -n '__fish_seen_argument -l list; and test (count (commandline -poc)) -eq 2' -a -0
complete -c jx -f -n '__fish_seen_argument -l init; and test (count (commandline -poc)) -eq 2' -a 'bash zsh fish posix tcsh elvish xonsh'
)init";

// One function for dash, ksh93, mksh and yash: no local, no read -d. The file is read through
// tr (which drops the NUL) with an x after it, so that command substitution keeps trailing
// newlines; the x is cut off again. yash keeps only characters valid in the locale, so the name
// the shell holds is compared with the file, and a name it could not hold is refused rather than
// cut down to a look-alike, so the mark is told from such a name by the file's bytes. With the
// mark left, jx was stopped when its status is one of a stop (dash counts signals from 128, yash
// from 384) or 0 (ksh93 and mksh); anything else is a death. fg with no job named takes the
// current job, which the stop made jx.
constexpr const char* PosixInit =
    R"init(# jx for POSIX shells (dash, ksh, mksh, yash): eval "$(jx --init posix)" in the shell's rc file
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
)init";

// tcsh has aliases, not functions, and no way to read a NUL-ended file. sed (in the C locale, so
// that any byte goes through) turns the name into tcsh words: every byte but a letter, a digit
// and _ . / - gets a backslash, and each newline becomes $__jx_nl:q on a `set` line of its own,
// since a newline survives neither backquotes nor an unquoted line end. The alias sources that,
// removes its temporary directory, then changes with chdir and takes jx's status from a
// subshell's exit. tcsh substitutes a whole line before it runs any of it, so the name is always
// set (empty for no change: chdir with an empty word would go home), and a failed mktemp leaves
// a directory that cannot exist rather than "". The mark is a file of some size that gives an
// empty name. What the alias cannot do: a user's alias of chdir takes effect, a failing chdir
// stops the alias with tcsh's status 1, and a stopped jx abandons the rest of the line.
constexpr const char* TcshInit =
    R"init(# jx for tcsh: jx --init tcsh > ~/.jx.tcsh, then source ~/.jx.tcsh in ~/.tcshrc
set __jx_nl = '\
'
set __jx_quote = ( -e '$s/x$//' -e 's/[^A-Za-z0-9_./-]/\\&/g' -e '1s/^/set __jx_dir = /' -e '2,$s/^/set __jx_dir = $__jx_dir:q$__jx_nl:q/' )
set __jx_repair = 'printf "\030\033[0m\033[?1049l\033[?25h" >/dev/tty; [ -z "$1" ] || stty "$1" </dev/tty'
alias jx 'set __jx_s = 1; set __jx_dir = ""; set __jx_t = "`\mktemp -d`"; if ("$__jx_t" == "") set __jx_t = /dev/null/jx; if ($__jx_t:q !~ /*) set __jx_t = $cwd:q/$__jx_t:q; set __jx_m = "`\sh -c '\''stty -g 2>/dev/null </dev/tty'\''`"; \cp /dev/null $__jx_t:q/p && \env JX_CHDIR_FILE=$__jx_t:q/p jx \!*; set __jx_s = $status; ( \tr -d "\000" < $__jx_t:q/p; echo x ) | \env LC_ALL=C sed $__jx_quote:q > $__jx_t:q/cd && source $__jx_t:q/cd; if (-s $__jx_t:q/p && ! $%__jx_dir) \sh -c $__jx_repair:q sh "$__jx_m" >& /dev/null; \rm -rf -- $__jx_t:q; if ($%__jx_dir) chdir -- $__jx_dir:q; (exit $__jx_s)'
)init";

// Functions defined by eval'd code stay in its namespace, so the function is handed to the
// interactive shell with edit:add-var. A failed jx is raised again as the caller's exception.
// cd runs in a namespace of its own, where only the builtin cd can be found. elvish has no job
// control: a stopped jx keeps it waiting until jx is continued.
constexpr const char* ElvishInit =
    R"init(# jx for elvish: eval (jx --init elvish | slurp) in ~/.config/elvish/rc.elv
use file
use path
use str
fn jx {|@args|
    var modes = ''
    try { set modes = (e:stty -g < /dev/tty 2> /dev/null) } catch { }
    var f = (path:temp-file 'jx.*')
    var name = (path:abs $f[name])
    file:close $f
    try {
        tmp E:JX_CHDIR_FILE = $name
        var err = ?(e:jx $@args)
        var handed = (slurp < $name)
        if (eq $handed "\x00") {
            try {
                print "\x18\e[0m\e[?1049l\e[?25h" > /dev/tty
                if (not-eq $modes '') { e:stty $modes < /dev/tty }
            } catch { }
        }
        var dir = (str:trim-suffix $handed "\x00")
        if (not-eq $dir '') { eval 'cd $dir' &ns=(ns [&dir=$dir]) }
        if (not-eq $err $ok) { fail $err }
    } finally {
        e:rm -f -- $name
    }
}
edit:add-var jx~ $jx~
)init";

// A callable alias, run on the main thread so that jx has the terminal. The terminal's modes
// are read with termios, and the directory goes to xonsh's own cd, which keeps $PWD, $OLDPWD and
// the directory stack; a name that is not a directory is never given to it, since its cd would
// then try the name as a pattern under $CDPATH. It is loaded through Python's own subprocess
// rather than xonsh's $(...), whose capture can cut a long output short on a busy machine. The
// wait for jx does not end when jx is stopped.
constexpr const char* XonshInit =
    R"init(# jx for xonsh: exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec')) in ~/.xonshrc
import os as _jx_os
import subprocess as _jx_subprocess
import sys as _jx_sys
import tempfile as _jx_tempfile
import termios as _jx_termios
from xonsh.dirstack import cd as _jx_cd
from xonsh.tools import unthreadable as _jx_unthreadable


def _jx_open_terminal():
    try:
        tty = _jx_os.open('/dev/tty', _jx_os.O_RDWR | _jx_os.O_NOCTTY | _jx_os.O_CLOEXEC)
    except OSError:
        return None, None
    try:
        return tty, _jx_termios.tcgetattr(tty)
    except _jx_termios.error:
        _jx_os.close(tty)
        return None, None


@_jx_unthreadable
def _jx(args):
    exe = __xonsh__.commands_cache.locate_binary('jx', ignore_alias=True)
    if exe is None:
        print('jx: command not found', file=_jx_sys.stderr)
        return 127
    tty, modes = _jx_open_terminal()
    handle, name = _jx_tempfile.mkstemp(prefix='jx.')
    _jx_os.close(handle)
    try:
        env = __xonsh__.env.detype()
        env['JX_CHDIR_FILE'] = name
        status = _jx_subprocess.call([exe] + list(args), env=env)
        if status < 0:
            status = 128 - status
        with open(name, 'rb') as hand_off:
            path = hand_off.read()
        if path == b'\0' and tty is not None:
            _jx_os.write(tty, b'\030\033[0m\033[?1049l\033[?25h')
            _jx_termios.tcsetattr(tty, _jx_termios.TCSADRAIN, modes)
        if path.endswith(b'\0'):
            path = path[:-1]
        if path:
            path = _jx_os.fsdecode(path)
            if not _jx_os.path.isdir(path):
                print('jx: cannot change to the directory found', file=_jx_sys.stderr)
                return 1
            result = _jx_cd([path])
            if result is not None and result[2]:
                print(result[1], end='', file=_jx_sys.stderr)
                return 1
        return status
    finally:
        _jx_os.remove(name)
        if tty is not None:
            _jx_os.close(tty)


aliases['jx'] = _jx
)init";

// PowerShell 7, on Linux and on Windows (jx.exe). The program is found on PATH once and kept,
// since a search of PATH costs pwsh more than jx takes, and found again when that file is gone. The
// hand-off file is made by .NET itself, so that a jump starts no process but jx. The caller's $PWD
// goes to jx in the environment (pwsh leaves the variable as it started), so that `jx ..` takes
// the parent the user sees. The name is read back as strict UTF-8, since a name that is not cannot
// be a PowerShell string, and changed to with -LiteralPath, which takes [ ] * ` and $ as they are.
// On Windows jx.exe writes the name as a line, and a second line with the code page to put back
// when it switched the console to UTF-8 for the name.
//
// A plain function always leaves $? true, and an advanced one would take jx's own options for
// PowerShell's common parameters; so a failed jx marks the function's pipeline failed, as a
// failed program marks its own, through PowerShell's own members, and where those are missing
// only $LASTEXITCODE tells.
constexpr const char* PowerShellInit =
    R"init(# jx for PowerShell: Invoke-Expression (& { (jx --init powershell | Out-String) }) in $PROFILE
$global:__jx_program = $null
$global:__jx_utf8 = [System.Text.UTF8Encoding]::new($false, $true)

function global:__jx_find {
    if ($null -ne $global:__jx_program -and [System.IO.File]::Exists($global:__jx_program)) { return $true }
    $found = @(Get-Command -Name $(if ($IsWindows) { 'jx.exe' } else { 'jx' }) -CommandType Application -TotalCount 1 -ErrorAction Ignore)
    $global:__jx_program = if ($found.Count -gt 0) { $found[0].Source } else { $null }
    return $null -ne $global:__jx_program
}

function global:jx {
    if (-not (__jx_find)) {
        [Console]::Error.WriteLine('jx: command not found')
        $global:LASTEXITCODE = 127
        return
    }
    $file = [System.IO.Path]::GetTempFileName()
    $savedFile = $env:JX_CHDIR_FILE
    $savedPwd = $env:PWD
    try {
        $env:JX_CHDIR_FILE = $file
        $env:PWD = $ExecutionContext.SessionState.Path.CurrentFileSystemLocation.ProviderPath
        & $global:__jx_program @args
        $status = $global:LASTEXITCODE
        $bytes = [System.IO.File]::ReadAllBytes($file)
    } finally {
        $env:JX_CHDIR_FILE = $savedFile
        $env:PWD = $savedPwd
        [System.IO.File]::Delete($file)
    }
    if ($bytes.Length -eq 1 -and $bytes[0] -eq 0) {
        __jx_repair
    } elseif ($bytes.Length -gt 0) {
        $dir = $null
        try {
            $dir = $global:__jx_utf8.GetString($bytes)
        } catch {
            [Console]::Error.WriteLine('jx: PowerShell cannot hold the name of the directory found')
            $status = 1
        }
        if ($null -ne $dir) {
            if ($IsWindows) {
                $lines = $dir.Split("`r`n")
                $dir = $lines[0]
                if ($lines.Count -gt 2) {
                    [Console]::OutputEncoding = [System.Text.Encoding]::GetEncoding([int]$lines[1])
                }
            } else {
                $dir = $dir.Substring(0, $dir.Length - 1)
            }
            try {
                Set-Location -LiteralPath $dir -ErrorAction Stop
            } catch {
                [Console]::Error.WriteLine("jx: $($_.Exception.Message)")
                $status = 1
            }
        }
    }
    $global:LASTEXITCODE = $status
    if ($status -ne 0) {
        try {
            $flags = [System.Reflection.BindingFlags]'NonPublic, Instance'
            $engine = [System.Management.Automation.EngineIntrinsics].GetField('_context', $flags).GetValue($ExecutionContext)
            $processor = $engine.GetType().GetProperty('CurrentCommandProcessor', $flags).GetValue($engine)
            $runtime = $processor.GetType().GetProperty('CommandRuntime', $flags).GetValue($processor)
            $pipeline = $runtime.GetType().GetProperty('PipelineProcessor', $flags).GetValue($runtime)
            $pipeline.GetType().GetProperty('ExecutionFailed', $flags).SetValue($pipeline, $true)
        } catch {
        }
    }
}

# jx was killed with its window open: the screen, colours and cursor are put back here, and
# PowerShell sets the terminal's modes for its next prompt itself.
function global:__jx_repair {
    try {
        $tty = [System.IO.File]::OpenWrite('/dev/tty')
        try {
            $tty.Write([System.Text.Encoding]::ASCII.GetBytes("`u{18}`e[0m`e[?1049l`e[?25h"))
        } finally {
            $tty.Dispose()
        }
    } catch {
    }
}

# A name is quoted where PowerShell would read it otherwise: in single quotes, each ' doubled.
function global:__jx_quote([string]$name) {
    if ($name -match "[\s'`"``$&@(){};,|<>#]|^[-]" -or $name -eq '') {
        return "'" + $name.Replace("'", "''") + "'"
    }
    return $name
}

Register-ArgumentCompleter -Native -CommandName jx -ScriptBlock {
    param($word, $ast, $cursor)
    $words = @($ast.CommandElements | Where-Object { $_.Extent.EndOffset -lt $cursor -or ($_.Extent.EndOffset -eq $cursor -and $_.Extent.StartOffset -lt $cursor) })
    $position = $words.Count
    if ($word -ne '') { $position -= 1 }
    $first = if ($ast.CommandElements.Count -gt 1) { $ast.CommandElements[1].Extent.Text } else { '' }
    $typed = $word
    if ($typed.Length -gt 0 -and $typed[0] -in "'", '"') { $typed = $typed.Substring(1) }
    $values = @()
    $kind = [System.Management.Automation.CompletionResultType]::ParameterValue
    if ($position -gt 1) {
        if ($first -eq '--add' -or ($first -eq '--forget' -and $position -eq 2)) {
            return [System.Management.Automation.CompletionCompleters]::CompleteFilename($word) |
                Where-Object { $_.ResultType -eq [System.Management.Automation.CompletionResultType]::ProviderContainer }
        }
        if ($first -eq '--list' -and $position -eq 2) { $values = @('-0') }
        if ($first -eq '--init' -and $position -eq 2) { $values = if ($IsWindows) { @('cmd', 'powershell') } else { @('bash', 'zsh', 'fish', 'posix', 'tcsh', 'elvish', 'xonsh', 'powershell') } }
    } elseif ($typed.StartsWith('-')) {
        $values = @('--list', '--add', '--forget', '--clean', '--init', '--complete', '--help', '--version')
        $kind = [System.Management.Automation.CompletionResultType]::ParameterName
    } else {
        if (-not (__jx_find)) { return }
        & $global:__jx_program --complete $typed 2>$null | ForEach-Object {
            [System.Management.Automation.CompletionResult]::new((__jx_quote $_), $_, $kind, $_)
        }
        $global:LASTEXITCODE = 0
        return
    }
    $values | Where-Object { $_.StartsWith($typed) } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, $kind, $_)
    }
}
)init";

// cmd.exe runs no function, and no child can change its directory, so jx.cmd does the last step:
// it names a file in a private temporary folder in JX_CHDIR_FILE, calls jx.exe by its full path
// (the folder on PATH holds only jx.cmd, since .EXE comes before .CMD in PATHEXT), reads the
// directory and the code page to put back (the file is UTF-8 for a name beyond ASCII), and changes
// there on one line with endlocal, which expands the name before the locals go. Delayed expansion
// is off while the name is handled, so that "!" is an ordinary character; a caller that has it on
// expands the last line again, so "^" and "!" are escaped for it then. The script is written in the
// code page cmd.exe reads it in, with "%" doubled in the program's path.
constexpr const char* CmdInitStart = R"init(@echo off
rem jx for cmd.exe, written by "jx --init cmd": a program cannot change cmd's directory, so jx
rem names the directory in a private file and this script changes there.
setlocal
rem "!!" is empty only where the caller expands !names!; the last cd then needs ^ and ! escaped.
set "JX_BANGS="
if "!!"=="" set "JX_BANGS=1"
setlocal DisableDelayedExpansion
rem A folder of this call's own: cmd.exe started in the same second gives the same %RANDOM%,
rem and mkdir fails for all but one. (A successful mkdir leaves the status as it was.)
set "JX_TRIES=0"
:folder
set /a JX_TRIES+=1
if %JX_TRIES% gtr 100 (echo jx: cannot make a private folder in "%TEMP%" 1>&2 & endlocal & endlocal & exit /b 1)
set "JX_TEMP=%TEMP%\jx-%RANDOM%-%RANDOM%"
ver >nul
mkdir "%JX_TEMP%" 2>nul
if errorlevel 1 goto :folder
set "JX_CHDIR_FILE=%JX_TEMP%\dir"
")init";

constexpr const char* CmdInitEnd = R"init(" %*
set "JX_STATUS=%ERRORLEVEL%"
set "JX_DIR="
set "JX_CP="
if exist "%JX_CHDIR_FILE%" (
    for /f "usebackq delims=" %%d in ("%JX_CHDIR_FILE%") do if defined JX_DIR (set "JX_CP=%%d") else set "JX_DIR=%%d"
)
rd /s /q "%JX_TEMP%" 2>nul
if defined JX_CP chcp %JX_CP% >nul
if not defined JX_DIR (endlocal & endlocal & exit /b %JX_STATUS%)
if not defined JX_BANGS goto :change
if "%JX_DIR:!=%"=="%JX_DIR%" goto :change
set "JX_DIR=%JX_DIR:^=^^%"
set "JX_DIR=%JX_DIR:!=^!%"
:change
endlocal & endlocal & cd /d "%JX_DIR%" & exit /b %JX_STATUS%
)init";

void PrintText(const char* text) { WriteOutput(text); }

// The script whole, or nothing: a script that cannot name the program would run something else.
void PrintCmdInit(const char*) {
    const char* program = Argument(0);
    char script[4096 + 2 * PathCapacity];
    int length = snprintf(script, sizeof script, "%s", CmdInitStart);
    for (const char* c = program; *c != '\0'; ++c) {
        if (*c == '%') script[length++] = '%';
        script[length++] = *c;
    }
    length +=
        snprintf(script + length, sizeof script - static_cast<size_t>(length), "%s", CmdInitEnd);
    if (program[0] != '\0' && WriteScriptText(script, length)) return;
    WriteError("jx: no script can call this program by its path ");
    WriteErrorName(program, static_cast<long>(strlen(program)));
    WriteError(
        ", whose characters the console's code page lacks; move it to a folder with a plainer "
        "name\n");
    ExitProgram(1);
}

struct ShellInit {
    const char* shell;
    ShellFamily family;
    const char* text;
    void (*print)(const char* text);
};

constexpr ShellInit Inits[] = {
    {"bash", ShellFamily::Posix, BashInit, PrintText},
    {"zsh", ShellFamily::Posix, ZshInit, PrintText},
    {"fish", ShellFamily::Posix, FishInit, PrintText},
    {"posix", ShellFamily::Posix, PosixInit, PrintText},
    {"tcsh", ShellFamily::Posix, TcshInit, PrintText},
    {"elvish", ShellFamily::Posix, ElvishInit, PrintText},
    {"xonsh", ShellFamily::Posix, XonshInit, PrintText},
    {"powershell", ShellFamily::Posix, PowerShellInit, PrintText},
    {"pwsh", ShellFamily::Posix, PowerShellInit, PrintText},
    {"cmd", ShellFamily::Cmd, nullptr, PrintCmdInit},
    {"powershell", ShellFamily::Cmd, PowerShellInit, PrintText},
    {"pwsh", ShellFamily::Cmd, PowerShellInit, PrintText},
};

}  // namespace

const char* KnownShells() {
    return SystemShells == ShellFamily::Cmd
               ? "cmd, powershell"
               : "bash, zsh, fish, posix, tcsh, elvish, xonsh, powershell";
}

bool PrintShellInit(const char* shell) {
    for (const ShellInit& init : Inits) {
        if (init.family == SystemShells && strcmp(shell, init.shell) == 0) {
            init.print(init.text);
            return true;
        }
    }
    return false;
}

const char* ShellSetupLine() {
    if (SystemShells == ShellFamily::Cmd) {
        return "run 'jx --init cmd > jx.cmd' into a folder on PATH that does not hold jx.exe "
               "(scripts\\install.cmd does it)";
    }
    struct ShellLine {
        const char* shell;
        const char* line;
    };
    static constexpr ShellLine Lines[] = {
        {"bash", "add 'eval \"$(jx --init bash)\"' to ~/.bashrc"},
        {"zsh", "add 'eval \"$(jx --init zsh)\"' to ~/.zshrc"},
        {"fish", "add 'jx --init fish | source' to ~/.config/fish/config.fish"},
        {"tcsh", "run 'jx --init tcsh > ~/.jx.tcsh' and add 'source ~/.jx.tcsh' to ~/.tcshrc"},
        {"elvish", "add 'eval (jx --init elvish | slurp)' to ~/.config/elvish/rc.elv"},
        {"xonsh",
         "add \"exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec'))\" to ~/.xonshrc"},
        {"dash", "add 'eval \"$(jx --init posix)\"' to the file ENV names"},
        {"ksh", "add 'eval \"$(jx --init posix)\"' to ~/.kshrc"},
        {"mksh", "add 'eval \"$(jx --init posix)\"' to ~/.mkshrc"},
        {"yash", "add 'eval \"$(jx --init posix)\"' to ~/.yashrc"},
        {"pwsh", "add 'Invoke-Expression (& { (jx --init powershell | Out-String) })' to $PROFILE"},
    };
    const char* shell = EnvironmentValue("SHELL");
    const char* name = shell ? strrchr(shell, PathSeparator) : nullptr;
    name = name ? name + 1 : (shell ? shell : "");
    for (const ShellLine& entry : Lines) {
        if (strcmp(name, entry.shell) == 0) return entry.line;
    }
    return Lines[0].line;
}

// Each function hands jx a private temporary file in JX_CHDIR_FILE. jx writes the directory it
// changed to there, ended by a NUL; the function reads it back exactly (no word splitting, no
// evaluation, no loss of trailing newlines) and changes to it with the shell's own cd, bypassing
// any alias or wrapper of cd. The temporary file goes whatever happens.
//
// A jx that is killed outright (SIGKILL, a crash) cannot leave its window itself. The function
// notices a death by signal (a status above 128 that is none of jx's own 150, 203 and 255) and,
// when the terminal's modes differ from those saved before jx ran (raw mode: the window was
// open), leaves the alternate screen, shows the cursor and puts the saved modes back. Comparing
// the modes keeps a jx killed outside its window (Ctrl-\ during a refresh) from having the
// shell move the cursor to a stale saved position.
#include "cli/shellinit.h"

#include <cstring>

#include "platform/dos.h"

const char* const KnownShells = "bash, zsh, fish, posix, tcsh, elvish, xonsh";

namespace {

// The completion offers the known last names. Inside an opened quote readline quotes them itself
// (as file names); elsewhere they are quoted here with %q, since readline's own quoting leaves a
// name that begins with "$" broken. The word typed so far is handed over without the
// backslashes that escape its characters.
constexpr const char* BashInit = R"init(# jx for bash: eval "$(jx --init bash)" in ~/.bashrc
jx() {
    local __jx_file __jx_status __jx_dir __jx_modes
    __jx_modes=$({ command stty -g </dev/tty; } 2>/dev/null)
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    JX_CHDIR_FILE=$__jx_file command jx "$@"
    __jx_status=$?
    if ((__jx_status > 128 && __jx_status != 150 && __jx_status != 203 && __jx_status != 255)) &&
        [[ -n $__jx_modes && $({ command stty -g </dev/tty; } 2>/dev/null) != "$__jx_modes" ]]; then
        { printf '\033[0m\033[?1049l\033[?25h' >/dev/tty
          command stty "$__jx_modes" </dev/tty; } 2>/dev/null
    fi
    if IFS= read -r -d '' __jx_dir <"$__jx_file" && [[ -n $__jx_dir ]]; then
        builtin cd -- "$__jx_dir" || __jx_status=1
    fi
    command rm -f -- "$__jx_file"
    return "$__jx_status"
}
_jx_complete() {
    COMPREPLY=()
    ((COMP_CWORD == 1)) || return 0
    local __jx_prefix=$2 __jx_quoted= __jx_name __jx_i
    if [[ ${COMP_WORDS[1]} == [\"\']* ]]; then
        __jx_quoted=1
        compopt -o filenames 2>/dev/null
    else
        __jx_prefix=
        for ((__jx_i = 0; __jx_i < ${#2}; __jx_i++)); do
            [[ ${2:__jx_i:1} == '\' ]] && ((__jx_i++))
            __jx_prefix+=${2:__jx_i:1}
        done
    fi
    while IFS= read -r __jx_name; do
        [[ -n $__jx_quoted ]] || printf -v __jx_name '%q' "$__jx_name"
        COMPREPLY+=("$__jx_name")
    done < <(command jx --complete "$__jx_prefix" 2>/dev/null)
}
complete -F _jx_complete jx
)init";

// zsh's always block removes the file even when the function is interrupted. The completion
// registers itself only where compinit has been loaded before.
constexpr const char* ZshInit =
    R"init(# jx for zsh: eval "$(jx --init zsh)" in ~/.zshrc, after compinit
jx() {
    local __jx_file __jx_status __jx_dir __jx_modes
    __jx_modes=$({ command stty -g </dev/tty } 2>/dev/null)
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    {
        JX_CHDIR_FILE=$__jx_file command jx "$@"
        __jx_status=$?
        if ((__jx_status > 128 && __jx_status != 150 && __jx_status != 203 && __jx_status != 255)) &&
            [[ -n $__jx_modes && $({ command stty -g </dev/tty } 2>/dev/null) != "$__jx_modes" ]]; then
            { printf '\033[0m\033[?1049l\033[?25h' >/dev/tty
              command stty "$__jx_modes" </dev/tty } 2>/dev/null
        fi
        if IFS= read -r -d '' __jx_dir <"$__jx_file" && [[ -n $__jx_dir ]]; then
            builtin cd -- "$__jx_dir" || __jx_status=1
        fi
    } always {
        command rm -f -- "$__jx_file"
    }
    return $__jx_status
}
_jx() {
    ((CURRENT == 2)) || return 1
    local -a __jx_names
    __jx_names=("${(@f)$(command jx --complete "${(Q)PREFIX}" 2>/dev/null)}")
    compadd -U -- "${(@)__jx_names:#}"
}
if (($+functions[compdef])); then
    compdef _jx jx
fi
)init";

// fish reports a failed redirection of its own on its stderr, so /dev/tty is opened by sh.
// dirprev is kept as fish's cd keeps it, so that `cd -` and prevd come back.
constexpr const char* FishInit =
    R"init(# jx for fish: jx --init fish | source, in ~/.config/fish/config.fish
function jx
    set -l __jx_tmp /tmp
    test -n "$TMPDIR"; and set __jx_tmp $TMPDIR
    set -l __jx_modes (command sh -c 'exec stty -g </dev/tty' 2>/dev/null)
    set -l __jx_file (command mktemp "$__jx_tmp/jx.XXXXXXXX"); or return 1
    set -l __jx_from $PWD
    JX_CHDIR_FILE=$__jx_file command jx $argv
    set -l __jx_status $status
    if test $__jx_status -gt 128; and not contains -- $__jx_status 150 203 255
        command sh -c '[ -n "$1" ] && [ "$(stty -g </dev/tty)" != "$1" ] &&
            printf "\033[0m\033[?1049l\033[?25h" >/dev/tty && stty "$1" </dev/tty' sh "$__jx_modes" 2>/dev/null
    end
    if read -z -l __jx_dir <$__jx_file; and test -n "$__jx_dir"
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
complete -c jx -f -n __fish_is_first_arg -a '(command jx --complete (string unescape -- (commandline -ct)) 2>/dev/null)'
)init";

// One function for dash, ksh93, mksh and yash: no local, no read -d. The file is read through
// tr (which drops the NUL) with an x after it, so that command substitution keeps trailing
// newlines; the x is cut off again. yash keeps only characters valid in the locale, so the name
// the shell holds is compared with the file, and a name it could not hold is refused rather than
// cut down to a look-alike. ksh93 counts deaths by signal from 256.
constexpr const char* PosixInit =
    R"init(# jx for POSIX shells (dash, ksh, mksh, yash): eval "$(jx --init posix)" in the shell's rc file
jx() {
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || { unset __jx_file; return 1; }
    __jx_modes=$({ command stty -g </dev/tty; } 2>/dev/null)
    JX_CHDIR_FILE=$__jx_file command jx "$@"
    __jx_status=$?
    case $__jx_status in
        150 | 203 | 255) ;;
        129 | 1[3-9]? | 2?? | 3??)
            if [ -n "$__jx_modes" ] && [ "$({ command stty -g </dev/tty; } 2>/dev/null)" != "$__jx_modes" ]; then
                { printf '\033[0m\033[?1049l\033[?25h' >/dev/tty
                  command stty "$__jx_modes" </dev/tty; } 2>/dev/null
            fi ;;
    esac
    __jx_dir=$(command tr -d '\000' <"$__jx_file"; echo x)
    __jx_dir=${__jx_dir%x}
    if [ -n "$__jx_dir" ]; then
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
// a directory that cannot exist rather than "". What the alias cannot do: a user's alias of
// chdir takes effect, and a failing chdir stops the alias with tcsh's status 1.
constexpr const char* TcshInit =
    R"init(# jx for tcsh: jx --init tcsh > ~/.jx.tcsh, then source ~/.jx.tcsh in ~/.tcshrc
set __jx_nl = '\
'
set __jx_quote = ( -e '$s/x$//' -e 's/[^A-Za-z0-9_./-]/\\&/g' -e '1s/^/set __jx_dir = /' -e '2,$s/^/set __jx_dir = $__jx_dir:q$__jx_nl:q/' )
set __jx_repair = 'case $1 in 150|203|255) ;; *) [ -n "$2" ] && [ "$(stty -g </dev/tty)" != "$2" ] && printf "\033[0m\033[?1049l\033[?25h" >/dev/tty && stty "$2" </dev/tty;; esac'
alias jx 'set __jx_s = 1; set __jx_dir = ""; set __jx_t = "`\mktemp -d`"; if ("$__jx_t" == "") set __jx_t = /dev/null/jx; set __jx_m = "`\sh -c '\''stty -g 2>/dev/null </dev/tty'\''`"; \cp /dev/null $__jx_t:q/p && \env JX_CHDIR_FILE=$__jx_t:q/p jx \!*; set __jx_s = $status; if ($__jx_s > 128) \sh -c $__jx_repair:q sh $__jx_s "$__jx_m" >& /dev/null; ( \tr -d "\000" < $__jx_t:q/p; echo x ) | \env LC_ALL=C sed $__jx_quote:q > $__jx_t:q/cd && source $__jx_t:q/cd; \rm -rf -- $__jx_t:q; if ($%__jx_dir) chdir -- $__jx_dir:q; (exit $__jx_s)'
)init";

// Functions defined by eval'd code stay in its namespace, so the function is handed to the
// interactive shell with edit:add-var. A failed jx is raised again as the caller's exception.
// cd runs in a namespace of its own, where only the builtin cd can be found.
constexpr const char* ElvishInit =
    R"init(# jx for elvish: eval (jx --init elvish | slurp) in ~/.config/elvish/rc.elv
use file
use path
use str
fn jx {|@args|
    var modes = ''
    try { set modes = (e:stty -g < /dev/tty 2> /dev/null) } catch { }
    var f = (path:temp-file 'jx.*')
    var name = $f[name]
    file:close $f
    try {
        tmp E:JX_CHDIR_FILE = $name
        var err = ?(e:jx $@args)
        if (and (not-eq $err $ok) (has-key $err[reason] signal-number) (not-eq $modes '')) {
            try {
                if (not-eq (e:stty -g < /dev/tty 2> /dev/null) $modes) {
                    print "\e[0m\e[?1049l\e[?25h" > /dev/tty
                    e:stty $modes < /dev/tty
                }
            } catch { }
        }
        var dir = (str:trim-suffix (slurp < $name) "\x00")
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
// rather than xonsh's $(...), whose capture can cut a long output short on a busy machine.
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
            if modes is not None and _jx_termios.tcgetattr(tty) != modes:
                _jx_os.write(tty, b'\033[0m\033[?1049l\033[?25h')
                _jx_termios.tcsetattr(tty, _jx_termios.TCSADRAIN, modes)
            status = 128 - status
        with open(name, 'rb') as hand_off:
            path = hand_off.read()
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

struct ShellInit {
    const char* shell;
    const char* text;
};

constexpr ShellInit Inits[] = {
    {"bash", BashInit}, {"zsh", ZshInit},       {"fish", FishInit},   {"posix", PosixInit},
    {"tcsh", TcshInit}, {"elvish", ElvishInit}, {"xonsh", XonshInit},
};

}  // namespace

bool PrintShellInit(const char* shell) {
    for (const ShellInit& init : Inits) {
        if (strcmp(shell, init.shell) == 0) {
            WriteOutput(init.text);
            return true;
        }
    }
    return false;
}

// Each function hands jx a private temporary file in JX_CHDIR_FILE. jx writes the directory it
// changed to there, ended by a NUL; the function reads it back exactly (no word splitting, no
// evaluation, no loss of trailing newlines) and changes to it with the shell's own cd. If jx was
// killed and could not put the terminal back itself, the function does.
#include "cli/shellinit.h"

#include <cstring>

#include "platform/dos.h"

const char* const KnownShells = "bash, zsh, fish";

namespace {

constexpr const char* BashInit = R"(jx() {
    local __jx_file __jx_status __jx_dir __jx_modes
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    __jx_modes=$(command stty -g </dev/tty 2>/dev/null)
    JX_CHDIR_FILE=$__jx_file command jx "$@"
    __jx_status=$?
    if [ "$__jx_status" -gt 128 ] && [ "$__jx_status" -lt 255 ]; then
        printf '\033[0m\033[?25h\033[?1049l' >/dev/tty 2>/dev/null
        [ -n "$__jx_modes" ] && command stty "$__jx_modes" </dev/tty 2>/dev/null
    fi
    if IFS= read -r -d '' __jx_dir <"$__jx_file" && [ -n "$__jx_dir" ]; then
        builtin cd -- "$__jx_dir" || __jx_status=1
    fi
    command rm -f -- "$__jx_file"
    return "$__jx_status"
}
)";

constexpr const char* ZshInit = R"(jx() {
    local __jx_file __jx_status __jx_dir __jx_modes
    __jx_file=$(command mktemp "${TMPDIR:-/tmp}/jx.XXXXXXXX") || return 1
    __jx_modes=$(command stty -g </dev/tty 2>/dev/null)
    JX_CHDIR_FILE=$__jx_file command jx "$@"
    __jx_status=$?
    if (( __jx_status > 128 && __jx_status < 255 )); then
        printf '\033[0m\033[?25h\033[?1049l' >/dev/tty 2>/dev/null
        [[ -n $__jx_modes ]] && command stty "$__jx_modes" </dev/tty 2>/dev/null
    fi
    if IFS= read -r -d '' __jx_dir <"$__jx_file" && [[ -n $__jx_dir ]]; then
        builtin cd -q -- "$__jx_dir" || __jx_status=1
    fi
    command rm -f -- "$__jx_file"
    return $__jx_status
}
)";

constexpr const char* FishInit = R"(function jx
    set -l __jx_tmp /tmp
    set -q TMPDIR; and set __jx_tmp $TMPDIR
    set -l __jx_file (command mktemp "$__jx_tmp/jx.XXXXXXXX"); or return 1
    set -l __jx_modes (command stty -g </dev/tty 2>/dev/null)
    JX_CHDIR_FILE=$__jx_file command jx $argv
    set -l __jx_status $status
    if test $__jx_status -gt 128 -a $__jx_status -lt 255
        printf '\033[0m\033[?25h\033[?1049l' >/dev/tty 2>/dev/null
        test -n "$__jx_modes"; and command stty $__jx_modes </dev/tty 2>/dev/null
    end
    if read -z -l __jx_dir <$__jx_file; and test -n "$__jx_dir"
        builtin cd -- $__jx_dir; or set __jx_status 1
    end
    command rm -f -- $__jx_file
    return $__jx_status
end
)";

struct ShellInit {
    const char* shell;
    const char* text;
};

constexpr ShellInit Inits[] = {
    {"bash", BashInit},
    {"zsh", ZshInit},
    {"fish", FishInit},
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

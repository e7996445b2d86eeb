#!/bin/sh
# The checks of how the code is written, which CI runs after a build:
#   scripts/check-style.sh JX    JX: a built jx, whose generated shell functions are checked
# - every C++ source is formatted as .clang-format says (clang-format-14);
# - shellcheck finds nothing in the bash and POSIX functions `jx --init` prints, nor in the
#   repository's shell scripts; zsh, fish, tcsh, elvish, Python (xonsh's loader) and PowerShell
#   read the other functions without a complaint;
# - no system header is included outside platform/ (its tests, tests/, bench/ and fuzz/ may).
# Needs Debian's clang-format-14 and shellcheck, and git.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
jx=${1:?usage: scripts/check-style.sh JX}
cd "$here"
failed=0

echo "== clang-format"
# shellcheck disable=SC2046
clang-format-14 --dry-run -Werror $(git ls-files '*.cpp' '*.h') || failed=1

echo "== shellcheck"
for check in bash:bash posix:sh posix:dash posix:ksh; do
    if ! "$jx" --init "${check%%:*}" | shellcheck -s "${check##*:}" -; then
        echo "in jx --init ${check%%:*}, checked as ${check##*:}"
        failed=1
    fi
done

echo "== the other shells' own checkers"
# Each script as --init prints it, words filled in, read by its shell without being run. xonsh
# loads its script with Python's compile(), so Python's compiler is its checker. A shell that is
# not installed is left out, and said so.
checked=$(mktemp -d "${TMPDIR:-/tmp}/jx-check.XXXXXX")
for shell in zsh fish tcsh elvish xonsh powershell; do
    checker=$shell
    [ "$shell" = xonsh ] && checker=python3
    # PowerShell's own parser; a .NET tool's pwsh is in ~/.dotnet/tools.
    if [ "$shell" = powershell ]; then
        checker=$(command -v pwsh || echo "${HOME:-/root}/.dotnet/tools/pwsh")
    fi
    if ! command -v "$checker" >/dev/null 2>&1; then
        echo "not checked: jx --init $shell ($checker is not installed)"
        continue
    fi
    script=$checked/$shell
    "$jx" --init "$shell" >"$script"
    case $shell in
        zsh) zsh -n "$script" ;;
        fish) fish --no-execute "$script" ;;
        tcsh) tcsh -f -n "$script" ;;
        elvish) elvish -compileonly "$script" ;;
        xonsh) python3 -c 'import sys; compile(open(sys.argv[1]).read(), sys.argv[1], "exec")' "$script" ;;
        powershell)
            # shellcheck disable=SC2016
            JX_CHECKED=$script "$checker" -NoProfile -NonInteractive -Command '
                $errors = $null
                [void][System.Management.Automation.Language.Parser]::ParseFile($env:JX_CHECKED, [ref]$null, [ref]$errors)
                $errors | ForEach-Object { "line $($_.Extent.StartLineNumber): $($_.Message)" }
                exit $errors.Count' ;;
    esac || { echo "in jx --init $shell, checked by its shell's checker"; failed=1; }
done
rm -rf "$checked"

for script in $(git ls-files); do
    if head -n 1 "$script" | grep -q '^#!.*\(sh\|bash\)$'; then
        shellcheck "$script" || failed=1
    fi
done

echo "== system headers outside platform/"
# The operating system's own headers, of POSIX and of the C library's system interface.
system='#include <\(unistd\.h\|fcntl\.h\|termios\.h\|sys/[^>]*\|poll\.h\|signal\.h\|csignal\|dirent\.h\|errno\.h\|cerrno\|langinfo\.h\|pwd\.h\|windows\.h\)>'
found=$(git ls-files '*.cpp' '*.h' | grep -v '^\(platform\|tests\|bench\|fuzz\)/' | grep -v '_test\.cpp$' |
    xargs grep -n "$system" || true)
if [ -n "$found" ]; then
    echo "$found"
    echo "these belong in platform/, behind its headers"
    failed=1
fi

if [ "$failed" -ne 0 ]; then
    echo "scripts/check-style.sh: a check failed" >&2
    exit 1
fi
echo "scripts/check-style.sh: every check passed"

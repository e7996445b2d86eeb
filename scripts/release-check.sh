#!/bin/bash
# Tries the release artifacts as users install them, as root on Debian 12 (CI runs it):
#   scripts/release-check.sh DIR      DIR: what scripts/release.sh made
# - the sums in SHA256SUMS hold;
# - the tarball, unpacked in an empty HOME by an unprivileged user, installs with its install.sh
#   (twice: one line in ~/.bashrc), and jx then refreshes and jumps through the bash function;
# - the rpm installs into a scratch root with exactly its files, its licence named;
# - the zip, unpacked, installs with install.cmd under wine, and jx.cmd then jumps (x86-64 only).
#   WINEPREFIX, when set, is a prefix to use (its server is started and stopped here); otherwise
#   a new one is made.
set -euo pipefail
"$(dirname "$0")/need-packages.sh" util-linux rpm unzip wine wine64
dir=$(cd "${1:?usage: scripts/release-check.sh DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/jx-release-check.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

fail() {
    echo "release-check: $*" >&2
    exit 1
}
one() {
    local found
    # shellcheck disable=SC2206 # the pattern is meant to be expanded
    found=($dir/$1)
    if [ ${#found[@]} != 1 ] || [ ! -f "${found[0]}" ]; then fail "not one file $1 in $dir"; fi
    printf '%s\n' "${found[0]}"
}

(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not hold"
tarball=$(one 'jx-*-linux.tar.gz')
rpm=$(one 'jaxtrel-*.rpm')
zip=$(one 'jx-*-x86_64-windows.zip')
# Sorted members are what makes the archives the same wherever they are built: the order a file
# system lists a folder in differs from one to the next.
tar -tzf "$tarball" | LC_ALL=C sort -c || fail "the tarball's members are not in sorted order"
unzip -Z1 "$zip" | LC_ALL=C sort -c || fail "the zip's members are not in sorted order"
version=${tarball##*/jx-}
version=${version%%-*}

echo "== the tarball, installed by an unprivileged user in an empty HOME"
home=$work/home
mkdir -p "$home/tree/src/lib" "$home/tree/docs"
chown -R nobody:nogroup "$home"
as_user() {
    (cd "$home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin SHELL=/bin/bash LC_ALL=C.UTF-8 "$@")
}
cp "$tarball" "$home/"
chown nobody:nogroup "$home/${tarball##*/}"
as_user tar -xzf "${tarball##*/}"
unpacked=$home/${tarball##*/}
unpacked=${unpacked%.tar.gz}
as_user "$unpacked/install.sh"
# Read whole, not piped into grep -q: grep ends at the match, and the lines install.sh writes
# after it would then end it by SIGPIPE, which pipefail counts as a failure.
again=$(as_user "$unpacked/install.sh")
[[ $again == *'already enables jx'* ]] || fail "the second install.sh added again"
[ "$(grep -c '# jx shell integration' "$home/.bashrc")" = 1 ] || fail "not one line in .bashrc"
if [ ! -x "$home/.local/bin/jx" ] || [ ! -f "$home/.local/share/man/man1/jx.1" ]; then
    fail "install.sh left out jx or its man page"
fi
cmp "$unpacked/jx" "$home/.local/bin/jx"
as_user "$home/.local/bin/jx" --version | grep -qx "Jaxtrel $version" || fail "--version is not $version"
# An interactive bash reads ~/.bashrc: the function refreshes, then jumps from elsewhere.
jumped=$(as_user bash -i -c 'cd ~/tree && jx /r && cd / && jx lib && pwd' 2>/dev/null | tail -n 1)
[ "$jumped" = "$home/tree/src/lib" ] || fail "the jump through the bash function ended in '$jumped'"
[ -f "$home/.local/bin/jx.dat" ] || fail "the list is not beside the installed jx"
echo "the bash function jumped to $jumped"

echo "== the rpm, installed into a scratch root"
root=$work/rpmroot
rpm --root "$root" --initdb
# Debian's rpm asks for --force-debian before it installs anything.
rpm --root "$root" --force-debian -i "$rpm"
expected="/usr/bin/jx
/usr/share/doc/jaxtrel
/usr/share/doc/jaxtrel/CHANGELOG.md
/usr/share/doc/jaxtrel/LICENSE
/usr/share/doc/jaxtrel/README.md
/usr/share/man/man1/jx.1"
listed=$(rpm --root "$root" -ql jaxtrel)
[ "$listed" = "$expected" ] || fail "the rpm's files are not the expected ones:
$listed"
[ "$(rpm --root "$root" -q --queryformat '%{LICENSE} %{VENDOR}' jaxtrel)" = \
    "MIT the Jaxtrel developers" ] || fail "the rpm does not name its licence and holder"
"$root/usr/bin/jx" --version | grep -qx "Jaxtrel $version" || fail "the rpm's jx is not $version"
rpm --root "$root" --force-debian -e jaxtrel
[ ! -e "$root/usr/bin/jx" ] || fail "removing the rpm left /usr/bin/jx"

echo "== the zip, installed with install.cmd under wine"
if [ "$(uname -m)" != x86_64 ]; then echo "skipped: wine runs x86-64 programs only on x86-64"; exit 0; fi
unzip -q "$zip" -d "$work/zip"
folder=$work/zip/$(basename "$zip" .zip)
mkdir -p "$work/wtree/src/lib" "$work/wtree/docs"
export WINEPREFIX=${WINEPREFIX:-$work/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap stop_wine EXIT
# The first program of a prefix starts wine's helper processes, which would keep a pipe they
# inherit open: they get /dev/null.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
win() { printf 'Z:%s' "${1//\//\\}"; }
# install.cmd puts jx.cmd's folder on this console's PATH too, so the same line can jump.
line="cd /d $(win "$folder") & install.cmd $(win "$work/programs/jx") & cd /d $(win "$work/wtree")"
line="$line & jx /r & cd /d C:\\ & jx lib & cd"
said=$(wine cmd /c "$line" 2>&1 | tr -d '\r')
if [ ! -f "$work/programs/jx/jx.exe" ] || [ ! -f "$work/programs/jx/cmd/jx.cmd" ]; then
    fail "install.cmd did not lay jx out: $said"
fi
[ "$(printf '%s\n' "$said" | tail -n 1)" = "$(win "$work/wtree/src/lib")" ] ||
    fail "the jump through jx.cmd did not arrive: $said"
echo "jx.cmd jumped to $(printf '%s\n' "$said" | tail -n 1)"
echo "release-check: every check passed"

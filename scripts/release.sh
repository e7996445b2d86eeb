#!/bin/bash
# Builds the release artifacts from the last commit into a fresh folder:
#   scripts/release.sh [OUT]      (default: out/release in this tree)
# OUT must not exist or be empty. It receives
#   jx-VERSION-ARCH-linux.tar.gz      the static musl binary (stripped), its debug information
#                                     as jx.debug, the man page, README.md, LICENSE, CHANGELOG.md
#                                     and install.sh (with enable-shell.sh), in a folder of
#                                     the same name
#   jaxtrel_VERSION_DEBARCH.deb, jaxtrel-VERSION-1.ARCH.rpm   the same binary in /usr/bin
#   jx-VERSION-x86_64-windows.zip     jx.exe, install.cmd, README.md, LICENSE, CHANGELOG.md
#   SHA256SUMS                        over all of them
# The build is reproducible: the committed tree is exported (what is not committed stays out),
# every time stamp is the last commit's (SOURCE_DATE_EPOCH), archive members are sorted with
# fixed owners and modes, and no path of the build machine reaches a binary. Two runs in
# different folders at different times give the same SHA256SUMS.
# Needs git, cmake, make, g++, musl-tools, g++-mingw-w64-x86-64-posix, rpm, zip.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/out/release}
jobs=$(nproc 2>/dev/null || echo 2)
"$here/scripts/need-packages.sh" git cmake make g++ musl-tools g++-mingw-w64-x86-64-posix rpm zip

if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
    echo "release: $out is not empty; give a fresh folder" >&2
    exit 2
fi
if ! git -C "$here" diff --quiet HEAD --; then
    echo "release: the tree has changes that are not committed; commit or stash them first" >&2
    exit 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Nothing of the caller's environment may change the bytes: no extra compiler flags, one time
# zone (zip stores local times), one locale (sort orders), one umask.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
export TZ=UTC LC_ALL=C
umask 022
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/jx-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir "$src"
git -C "$here" archive --format=tar HEAD | tar -x -C "$src"

# Every path below the work folder, in debug information and in the names of sources, becomes
# relative to it, so the folder's name never reaches a binary.
prefix_map="-ffile-prefix-map=$work=."

step() { printf '== release: %s\n' "$*"; }

step "Linux binary (musl), its debug information apart"
linux=$work/linux
cmake -S "$src" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF -DJX_LIBC=musl \
    -DCMAKE_CXX_FLAGS="-g $prefix_map" >/dev/null
cmake --build "$linux" -j "$jobs" --target jx >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
arch=$(uname -m)
# The packages and the tarball carry this stripped binary, which names its debug file.
(cd "$linux" && objcopy --only-keep-debug jx jx.debug && chmod 644 jx.debug &&
    objcopy --strip-all --add-gnu-debuglink=jx.debug jx)

step "Debian and rpm packages"
(cd "$linux" && cpack -G "DEB;RPM" >/dev/null)
cp "$linux"/jaxtrel_"$version"_*.deb "$linux"/jaxtrel-"$version"-1.*.rpm "$out"/

# Copies FILES into the folder NAME under the staging area, with fixed modes and times.
stage() {
    local name=$1
    shift
    mkdir -p "$work/stage/$name"
    cp "$@" "$work/stage/$name/"
}
normalise() {
    local dir=$work/stage/$1
    chmod 755 "$dir"
    find "$dir" -type f -exec chmod 644 {} +
    for program in "$dir/jx" "$dir/jx.exe" "$dir/install.sh"; do
        if [ -e "$program" ]; then chmod 755 "$program"; fi
    done
    find "$dir" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

step "tarball"
linux_name=jx-$version-$arch-linux
stage "$linux_name" "$linux/jx" "$linux/jx.debug" "$linux/generated/jx.1" "$src/README.md" \
    "$src/LICENSE" "$src/CHANGELOG.md"
cp "$src/scripts/release-install.sh" "$work/stage/$linux_name/install.sh"
cp "$src/scripts/enable-shell.sh" "$work/stage/$linux_name/"
normalise "$linux_name"
(cd "$work/stage" && tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
    --mtime="@$SOURCE_DATE_EPOCH" -cf - "$linux_name") | gzip -9n >"$out/$linux_name.tar.gz"

step "Windows binary (mingw-w64) and zip"
windows=$work/windows
# mingw's linker writes the link's time into the PE header unless told not to.
cmake -S "$src" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF -DCMAKE_CXX_FLAGS="$prefix_map" \
    -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-Wl,--no-insert-timestamp >/dev/null
cmake --build "$windows" -j "$jobs" --target jx >/dev/null
x86_64-w64-mingw32-strip "$windows/jx.exe"
windows_name=jx-$version-x86_64-windows
stage "$windows_name" "$windows/jx.exe" "$src/scripts/install.cmd"
# Windows' own editors want CR LF; install.cmd has it already (.gitattributes).
for text in README.md LICENSE CHANGELOG.md; do
    sed 's/$/\r/' "$src/$text" >"$work/stage/$windows_name/$text"
done
normalise "$windows_name"
(cd "$work/stage" && find "$windows_name" -type f | sort | zip -X -9 -q "$out/$windows_name.zip" -@)

step "SHA256SUMS"
(cd "$out" && sha256sum -- *.tar.gz *.deb *.rpm *.zip >"$work/SHA256SUMS")
mv "$work/SHA256SUMS" "$out/SHA256SUMS"
cat "$out/SHA256SUMS"

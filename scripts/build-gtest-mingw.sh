#!/bin/sh
# Builds GoogleTest for Windows from Debian's source package (googletest, in /usr/src/googletest)
# with the mingw-w64 toolchain, and installs it into a prefix that the cross-build then finds (not
# GoogleMock, which no Windows test uses):
#   scripts/build-gtest-mingw.sh [PREFIX]        (default build-mingw-gtest in the source tree)
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DJX_MINGW_PREFIX=PREFIX
# Does nothing when PREFIX already holds a build of the same GoogleTest sources.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$here/build-mingw-gtest}
source=${GTEST_SOURCE:-/usr/src/googletest}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$source/CMakeLists.txt" ]; then
    echo "build-gtest-mingw: no GoogleTest sources in $source (apt-get install googletest)" >&2
    exit 1
fi
version="$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo unknown), gtest only"
stamp=$prefix/.jx-gtest-version
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_force_shared_crt=OFF \
    -DBUILD_GMOCK=OFF \
    -DBUILD_SHARED_LIBS=OFF >/dev/null
cmake --build "$work" -j "$jobs" >/dev/null
cmake --install "$work" >/dev/null
echo "$version" >"$stamp"

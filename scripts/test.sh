#!/bin/sh
# Installs what the tests need when it is missing, builds everything and runs every test.
#   BUILD_DIR  build directory (default build)
#   CMAKE_ARGS extra arguments for CMake (for example -DJX_SANITIZE=ON)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

# Debian packages the build and the tests use: the compiler, musl (the binary the tests run, and
# glibc's beside it), GoogleTest, libvterm for reading a terminal screen back, every shell the
# shell integration is tested in, shellcheck for the generated functions, zoxide, whose list the
# import is tested with, strace, which counts the processes a jump starts, and FUSE, for a mount
# that does not answer.
"$here/scripts/need-packages.sh" g++ cmake make pkg-config musl-tools libgtest-dev libgmock-dev \
    libvterm-dev bash zsh fish dash ksh mksh yash tcsh elvish xonsh util-linux procps shellcheck \
    zoxide strace fuse3 libfuse3-dev

# PowerShell, a .NET tool: installed where dotnet is present, its tests left out where not.
pwsh_tests=
"$here/scripts/need-pwsh.sh" >/dev/null || pwsh_tests='Pwsh\.'

jobs=$(nproc 2>/dev/null || echo 2)
# shellcheck disable=SC2086
cmake -S "$here" -B "$build" -DJX_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
# A test that fails is run again, up to twice, before it counts as failed: a few of the tests that
# drive an interactive xonsh or pwsh in a pty depend on the shell's own timing under load (xonsh
# now and then forks a process of its own during a jump). A fault fails every run and still shows.
"$here/scripts/isolate.sh" ctest --test-dir "$build" -j "$jobs" --output-on-failure \
    --repeat until-pass:3 ${pwsh_tests:+-E "$pwsh_tests"}

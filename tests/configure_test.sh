#!/bin/bash
# The plain build needs no test library: configured on a machine without GoogleTest or without
# libvterm, the tests are left out with one line that says so, and -DJX_TESTS=ON still insists.
#   tests/configure_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/jx-configure.XXXXXX")
trap 'rm -rf "$work"' EXIT
note="Tests not built: GoogleTest and libvterm are not both found (-DJX_TESTS=ON insists on them)"
failures=0

# Each case: a name, the environment and the argument that hide a library, the option, whether
# the configuration must succeed, and the library's name as CMake's messages spell it.
check() {
    local name=$1 hide_env=$2 hide_arg=$3 option=$4 must=$5 library=$6
    local log=$work/$name.log status
    # shellcheck disable=SC2086 # an empty field must vanish, not become an empty argument
    env $hide_env cmake -S "$source" -B "$work/$name" $hide_arg $option >"$log" 2>&1
    status=$?
    if [ "$must" = pass ]; then
        if [ $status -ne 0 ]; then
            echo "FAIL $name: configuration failed"; cat "$log"; failures=$((failures + 1)); return
        fi
        if [ "$(grep -cF -- "$note" "$log")" != 1 ]; then
            echo "FAIL $name: the line saying the tests are left out is missing"; cat "$log"
            failures=$((failures + 1)); return
        fi
        if [ -e "$work/$name/tests" ]; then
            echo "FAIL $name: the tests are still configured"; failures=$((failures + 1)); return
        fi
    elif [ $status -eq 0 ]; then
        echo "FAIL $name: -DJX_TESTS=ON configured without the library"; failures=$((failures + 1))
        return
    elif ! grep -qi -- "$library" "$log"; then
        echo "FAIL $name: the configuration failed, but not for want of $library"; cat "$log"
        failures=$((failures + 1)); return
    fi
    echo "ok   $name"
}

check no-gtest    ""                             -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON ""            pass GTest
check no-vterm    PKG_CONFIG_LIBDIR=/nonexistent ""                                    ""            pass vterm
check no-gtest-on ""                             -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DJX_TESTS=ON fail GTest
check no-vterm-on PKG_CONFIG_LIBDIR=/nonexistent ""                                    -DJX_TESTS=ON fail vterm
exit $((failures > 0))

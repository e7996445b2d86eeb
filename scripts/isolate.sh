#!/bin/sh
# Runs a command, as root in a PID namespace of its own: the tests signal only processes they
# started, but as root a signal sent by mistake to pid -1 would reach every process on the
# machine, and in the namespace it reaches only the suite. --kill-child ends the suite if the
# namespace's first process is killed. Elsewhere (not root, or no unshare) the command runs as is.
if [ "$(id -u)" = 0 ] && unshare --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --mount-proc --kill-child "$@"
fi
exec "$@"

#!/bin/sh
# Makes pwsh ready for the PowerShell tests: the one on PATH or in ~/.dotnet/tools, else
# PowerShell installed as a .NET tool where dotnet is present. Prints pwsh's path; without one,
# says so in one line on stderr and exits 1, and the caller leaves the PowerShell tests out.
#   scripts/need-pwsh.sh
set -eu

version=7.6.9
tools=${HOME:-/root}/.dotnet/tools

if command -v pwsh >/dev/null 2>&1; then
    command -v pwsh
    exit 0
fi
if [ ! -x "$tools/pwsh" ]; then
    if ! command -v dotnet >/dev/null 2>&1; then
        echo "PowerShell tests skipped: neither pwsh nor dotnet is installed" >&2
        exit 1
    fi
    echo "installing: PowerShell $version (dotnet tool install --global)" >&2
    if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
        dotnet tool install --global PowerShell --version "$version" >&2; then
        echo "PowerShell tests skipped: dotnet tool install --global PowerShell failed" >&2
        exit 1
    fi
fi
echo "$tools/pwsh"

// The shell functions that carry jx's change of directory into the user's shell.
#pragma once

// The shells `jx --init` knows on this system, for the help and the error that name them.
const char* KnownShells();

// Prints the function for `shell` on standard output; false for a shell it does not know.
bool PrintShellInit(const char* shell);

// What the user adds to set the function up for the shell they live in ($SHELL), bash's when it
// is none that `jx --init` knows (on Windows, how to set up jx.cmd): the hint of a change of
// directory no function took.
const char* ShellSetupLine();

// The shell functions that carry jx's change of directory into the user's shell.
#pragma once

// The shells `jx --init` knows on this system, for the help and the error that name them.
const char* KnownShells();

// Prints the function for `shell` on standard output; false for a shell it does not know.
bool PrintShellInit(const char* shell);

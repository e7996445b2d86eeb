// The shell functions that carry jx's change of directory into the user's shell.
#pragma once

// The shells `jx --init` knows, for the error that names them.
extern const char* const KnownShells;

// Prints the function for `shell` on standard output; false for a shell it does not know.
bool PrintShellInit(const char* shell);

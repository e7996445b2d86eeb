// The program's entry: the command line, the list file's name, and the commands.
#pragma once

#include "dirlist/dirtables.h"

// The name the user typed: the first argument cut to PatternCapacity bytes, its letters a-z
// upper-cased once it is known to be no shortcut; `cut` when the argument was longer.
inline constexpr int PatternCapacity = 12;
struct NameText {
    int length = 0;
    char text[PatternCapacity + 1] = {};
    bool cut = false;
};
extern NameText NamePattern;

// Reads the command line and carries out the command; never returns.
[[noreturn]] void RunCommand();

// Sets ListFileName from the executable's own path: "dat" in place of its extension, or ".dat"
// appended when it has none. When the user cannot write the executable's directory (a
// system-wide install), the list lives under the user's data directory with the same name.
void BuildListFileName(const char* executable);

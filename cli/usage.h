// The usage screen and the front end's own help.
#pragma once

#include "jxversion.h"

// Clears the screen, shows the usage text from the top-left corner and ends with status 0.
[[noreturn]] void ShowUsage();

// The help on standard output, for --help: synopsis, commands and options, the list file
// `listFile` and the skip list `skipFile`, exit statuses.
void PrintHelp(const char* listFile, const char* skipFile);

inline constexpr const char* ProgramVersion = "Jaxtrel " JX_VERSION;
inline constexpr const char* ProgramCopyright = JX_COPYRIGHT;

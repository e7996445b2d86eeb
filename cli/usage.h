// The usage screen and the front end's own help.
#pragma once

// Clears the screen, shows the usage text from the top-left corner and ends with status 0.
[[noreturn]] void ShowUsage();

// The usage text and the front end's options on standard output, for --help.
void PrintHelp();

inline constexpr const char* ProgramVersion = "Jaxtrel 2.1";

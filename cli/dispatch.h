// The program's entry: the command line and the commands.
#pragma once

// Reads the command line and carries out the command; never returns.
[[noreturn]] void RunCommand();

// The list commands of the front end: --list, --add, --forget and --clean.
#pragma once

// True when `option` names a list command.
bool IsListCommand(const char* option);

// Reads the list command's arguments, carries it out and ends the program: status 0, 1 when it
// did not do all it was asked (a directory refused, nothing to forget), 2 for arguments it does
// not take.
[[noreturn]] void RunListCommand(const char* option);

// A terminal for the console that is no device: what the console writes is kept in memory, and
// the size it reports is whatever the fuzz target sets.
#pragma once

#include <string>

// Every byte the console has written since the last TakeCaptured().
std::string TakeCaptured();
// The size ReadTerminalSize() reports from now on.
void SetCapturedSize(int columns, int rows);

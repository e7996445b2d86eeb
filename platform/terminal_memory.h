// A terminal that is no device, for the fuzz targets and the console's unit tests: what the
// console writes is kept in memory, and the size it reports is whatever the test sets. It is the
// second implementation of platform/terminal.h, linked in place of the real one.
#pragma once

#include <string>

// Every byte the console has written since the last TakeCaptured().
std::string TakeCaptured();
// The size ReadTerminalSize() reports from now on.
void SetCapturedSize(int columns, int rows);

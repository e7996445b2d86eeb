// What the fuzz targets share: a failed property stops the run with a message, so that libFuzzer
// keeps the input as a crash and the log says which property broke.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void PropertyFailed(const char* what, const char* file, int line) {
    fprintf(stderr, "\n%s:%d: property violated: %s\n", file, line, what);
    fflush(stderr);
    abort();
}

#define REQUIRE(condition)                                                \
    do {                                                                  \
        if (!(condition)) PropertyFailed(#condition, __FILE__, __LINE__); \
    } while (0)

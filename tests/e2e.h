// What the end-to-end tests share: a private copy of the built binary and the program's texts.
#pragma once

#include <sys/stat.h>

#include <string>

#include "tests/support/testsupport.h"

inline constexpr const char* NoSuchDirectory =
    "Error, no such directory.  Check again or run with /r directive.";
inline constexpr const char* TooManyMatches =
    "Error, there are more matches than can be displayed.";

// Copies the built jx into `directory` as `name`, so that its list file (`name`.dat beside it)
// is the test's own. Gives the copy's path.
inline std::string InstallJx(const std::string& directory, const std::string& name = "jx") {
    MakeDirs(directory);
    std::string copy = directory + "/" + name;
    WriteFile(copy, ReadFile(JX_BINARY));
    chmod(copy.c_str(), 0755);
    return copy;
}

// The usual place: bin/jx in the test's directory, with its list in bin/jx.dat.
inline std::string InstallJx(const TempDir& dir, const std::string& name = "jx") {
    return InstallJx(dir / "bin", name);
}

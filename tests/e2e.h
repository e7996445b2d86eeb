// What the end-to-end tests share: a private copy of the built binary and the program's texts.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/ptyterm.h"
#include "tests/support/testsupport.h"

inline constexpr const char* NoSuchDirectory =
    "Error, no such directory.  Check again or run with /r directive.";
inline constexpr const char* TooManyMatches =
    "Error, there are more matches than can be displayed.";

// The binary under test: the one JX_TEST_BINARY names, so that one build of the suite can run
// against another build of jx (a musl build runs it against its jx-glibc too), else this build's.
inline const char* JxBinary() {
    const char* chosen = getenv("JX_TEST_BINARY");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : JX_BINARY;
}

// Copies the binary under test into `directory` as `name`, so that its list file (`name`.dat
// beside it) is the test's own. Gives the copy's path.
inline std::string InstallJx(const std::string& directory, const std::string& name = "jx") {
    MakeDirs(directory);
    std::string copy = directory + "/" + name;
    std::string binary = ReadFile(JxBinary());
    if (binary.empty()) ADD_FAILURE() << "cannot read the binary under test, " << JxBinary();
    WriteFile(copy, binary);
    chmod(copy.c_str(), 0755);
    return copy;
}

// The usual place: bin/jx in the test's directory, with its list in bin/jx.dat.
inline std::string InstallJx(const TempDir& dir, const std::string& name = "jx") {
    return InstallJx(dir / "bin", name);
}

// Writes `paths`, in this order, as the list of bin/jx, and makes their directories unless
// `makeDirs` is false (a list of entries that name nothing).
inline void WriteList(const TempDir& dir, const std::vector<std::string>& paths,
                      bool makeDirs = true) {
    if (makeDirs) {
        for (const auto& path : paths) MakeDirs(path);
    }
    WriteFile(dir / "bin/jx.dat", ListBytes(paths));
}

// The same for paths relative to the test's directory; gives their full paths.
inline std::vector<std::string> ListDirs(const TempDir& dir,
                                         const std::vector<std::string>& relative,
                                         bool makeDirs = true) {
    std::vector<std::string> paths;
    for (const auto& r : relative) paths.push_back(dir / r);
    WriteList(dir, paths, makeDirs);
    return paths;
}

// `jx NAME` in the terminal, announcing its key waits, with stdout and stderr caught apart from
// the screen and without the shell function's hand-off file.
inline ptyterm::Options LookupOptions(const std::string& jx, const std::string& name) {
    return {.argv = {jx, name},
            .env = {{"JX_TEST_KEYWAIT", "1"}},
            .unsetEnv = {"JX_CHDIR_FILE"},
            .stdoutTo = ptyterm::Sink::pipe(),
            .stderrTo = ptyterm::Sink::pipe()};
}

// Sends one key, or bytes, and waits until jx is waiting for the next key.
inline ::testing::AssertionResult Press(ptyterm::PtyTerm& term, ptyterm::Key key) {
    if (auto r = term.sendKey(key); !r) return ::testing::AssertionFailure() << r;
    if (auto r = term.waitForKeyWait(); !r) return ::testing::AssertionFailure() << r;
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Press(ptyterm::PtyTerm& term, std::string_view bytes) {
    if (auto r = term.sendKeys(bytes); !r) return ::testing::AssertionFailure() << r;
    if (auto r = term.waitForKeyWait(); !r) return ::testing::AssertionFailure() << r;
    return ::testing::AssertionSuccess();
}

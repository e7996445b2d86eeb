// What the tests share: temporary directory trees, files as bytes, and running a program with
// its output captured.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// A directory of its own for one test, removed with everything in it (unreadable parts too).
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // `relative` joined to the directory.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

void MakeDirs(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);

// A list file's bytes from its lines (each ended by CR LF), and its lines from its bytes (every
// line ended by CR LF; anything after the last one is not a line).
std::string ListBytes(const std::vector<std::string>& lines);
std::vector<std::string> ListLines(const std::string& bytes);

struct RunResult {
    int status = -1;  // exit status, or -1 when killed
    int signal = 0;   // the signal that killed it, if any
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string directory;                   // working directory ("" for the current one)
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unsetEnv;       // removed from the environment
    std::string input;                       // standard input
    int timeoutSeconds = 30;
};

// Runs a program without a controlling terminal (inside a TEST, call it as ::Run: gtest has a
// Run of its own) (in a session of its own), capturing its
// standard output and error.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Sends `signal` to `pid` only when it is a process this test started: a positive pid whose chain
// of parents leads back to this process, or one this process traces. As root, kill(-1, ...) would
// reach every process on the machine and kill(0, ...) the test's own group, so every signal a test
// sends goes through here. True when the signal was sent.
bool SignalOwnProcess(pid_t pid, int signal);

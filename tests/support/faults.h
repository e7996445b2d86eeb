// A command that rewrites the list stopped at every moment of its rewrite: traced, it is sent a
// signal at each of its system calls from the lock on in turn, and each time the list must be the
// old one or the new one, whole. The refresh's fault tests use it, and so does any other command
// that changes the list.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The replacements that rewrites of the list `list` left beside it: the names in its directory
// that begin with its own name and ".new-", as each run names its own.
std::vector<std::string> ReplacementsBeside(const std::string& list);

// How one traced run ended.
struct Traced {
    bool started = false;  // false: the system does not allow tracing here
    bool exited = false;
    int status = -1;
    int signal = 0;
    int stops = 0;         // system-call stops seen from the lock on
    long callAtStop = -1;  // the system call stopped in when the signal was sent
};

// Runs `argv` in `directory` under ptrace, its standard streams on /dev/null. Counting system-call
// stops (entry and exit each) from the entry into flock, where the list's load, change and rewrite
// begin, it sends `signal` at stop number `at` (-1: at none): every moment of the rewrite is
// reached, and each exactly, without timing.
Traced TraceCommand(const std::vector<std::string>& argv, const std::string& directory, int at,
                    int signal);

// A command that changes the list, and the list before it runs.
struct ListChange {
    std::vector<std::string> argv;
    std::string directory;
    std::string list;
    std::string old;
};

// The whole change, traced and not stopped, and the list it wrote.
struct WholeChange {
    Traced traced;
    std::string fresh;
};

// One run stopped at stop `at`: how it ended, what the list held afterwards, and whether that is
// the old list or the one the whole change wrote.
struct StoppedChange {
    int at;
    Traced traced;
    std::string left;
    bool isOld, isFresh;
};

// Runs the change once whole, then once for every one of its stops from the lock on with `signal`
// sent there, each run from the old list and no replacement beside it, and gives each stopped run
// to `check` with the whole one. Gives the whole run: traced.started is false where tracing is not
// allowed, and there is no stopped run then nor when the whole change fails.
WholeChange StopAtEveryCall(
    const ListChange& change, int signal,
    const std::function<void(const StoppedChange&, const WholeChange&)>& check);

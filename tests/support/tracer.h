// Follows a process's system calls under ptrace, so that a test can act at each moment of it
// exactly (send a signal, look at the terminal) without timing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One system-call stop: entry or exit of system call `call` with its arguments (those of the
// entry, at the exit too) and, at the exit, its result.
struct TraceStop {
    long call = -1;
    bool entry = false;
    unsigned long long args[6] = {};
    long long result = 0;
};

enum class TraceStep { Go, Detach };

struct TraceEnd {
    bool exited = false;  // ended while traced (and reaped here)
    int status = -1;
    int signal = 0;         // the signal that ended it while traced
    bool detached = false;  // let go on request; whoever started it reaps it
    int stops = 0;          // stops counted
};

// Traces `pid` from a ptrace stop already waited for (after PTRACE_TRACEME and a stop, or after
// SeizeAndStop) with PTRACE_O_TRACESYSGOOD in force. Counting system-call stops (entry and exit
// each) from the first for which `begins` holds, it gives each counted stop and its number to
// `act`, which may signal or look at the process and says whether to go on or to let it go.
// Signals on their way to the process are passed on.
TraceEnd FollowSystemCalls(pid_t pid, const std::function<bool(const TraceStop&)>& begins,
                           const std::function<TraceStep(const TraceStop&, int)>& act);

// Starts `argv` in `directory` with `env` added to this process's environment, its standard
// streams on /dev/null, as a tracee stopped before its exec (PTRACE_O_TRACESYSGOOD in force), so
// that FollowSystemCalls sees every call of its run. Gives its pid; -1 where it could not start
// or tracing is refused (whatever started is reaped).
pid_t StartTraced(const std::vector<std::string>& argv, const std::string& directory,
                  const std::map<std::string, std::string>& env = {});

// Takes a running child as tracee (PTRACE_SEIZE) and stops it; false where tracing is refused.
bool SeizeAndStop(pid_t pid);

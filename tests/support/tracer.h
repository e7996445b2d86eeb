// Follows a process's system calls under ptrace, so that a test can act at each moment of it
// exactly (send a signal, look at the terminal) without timing.
#pragma once

#include <sys/types.h>

#include <functional>

// One system-call stop: entry or exit of system call `call` with its arguments.
struct TraceStop {
    long call = -1;
    bool entry = false;
    unsigned long long args[6] = {};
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

// Takes a running child as tracee (PTRACE_SEIZE) and stops it; false where tracing is refused.
bool SeizeAndStop(pid_t pid);

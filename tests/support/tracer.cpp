/*
 * Steps a process from one system-call stop to the next and hands the stops to callbacks.
 * StartTraced and SeizeAndStop each bring a process to the waited-for stop that FollowSystemCalls
 * needs before its first resume. From there the loop waits, examines the stop and resumes, until
 * the process ends or a callback lets it go.
 */
#include "tests/support/tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

TraceEnd FollowSystemCalls(pid_t pid, const std::function<bool(const TraceStop&)>& begins,
                           const std::function<TraceStep(const TraceStop&, int)>& act) {
    TraceEnd end;
    bool counting = false;
    long call = -1;
    unsigned long long args[6] = {};
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status)) {
            end.exited = true;
            end.status = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            end.signal = WTERMSIG(status);
            break;
        }
        int stop = WSTOPSIG(status);
        long inject = 0;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 in system-call stops, which tells them from a real
        // SIGTRAP.
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
            TraceStop at;
            at.entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
            if (at.entry) {
                // Kept for the exit stop, whose information holds only the result.
                call = static_cast<long>(info.entry.nr);
                for (int i = 0; i < 6; ++i) args[i] = info.entry.args[i];
            } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
                at.result = info.exit.rval;
            }
            at.call = call;
            for (int i = 0; i < 6; ++i) at.args[i] = args[i];
            // Once true it stays true, and the stop that made it true is itself number 0.
            if (!counting) counting = begins(at);
            // The stop that asks to detach is counted as well: detaching at number 4 leaves
            // `stops` at 5.
            if (counting && act(at, end.stops++) == TraceStep::Detach) {
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                end.detached = true;
                break;
            }
        } else if (stop != SIGTRAP && stop != SIGSTOP) {
            inject = stop;  // a signal on its way: let it through
        }
        // The last argument is the signal to deliver on resuming; 0 delivers none, which is how
        // SIGTRAP and SIGSTOP are swallowed.
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(inject));
    }
    return end;
}

pid_t StartTraced(const std::vector<std::string>& argv, const std::string& directory,
                  const std::map<std::string, std::string>& env) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (chdir(directory.c_str()) != 0) _exit(126);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        // Stops before exec, so that the parent can set its options first.
        raise(SIGSTOP);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A child that left early, as with 125 when tracing is refused, shows up here as exited and
    // has just been reaped.
    if (!WIFSTOPPED(status)) return -1;
    // PTRACE_O_EXITKILL kills the tracee if the test dies, so none is left stopped.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    return pid;
}

bool SeizeAndStop(pid_t pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        return false;
    }
    // PTRACE_SEIZE leaves the process running, so it takes an interrupt and a wait to reach a
    // stop.
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSTOPPED(status);
}

#include "tests/support/tracer.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

TraceEnd FollowSystemCalls(pid_t pid, const std::function<bool(const TraceStop&)>& begins,
                           const std::function<TraceStep(const TraceStop&, int)>& act) {
    TraceEnd end;
    bool counting = false;
    long call = -1;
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
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
            TraceStop at;
            at.entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
            if (at.entry) {
                call = static_cast<long>(info.entry.nr);
                for (int i = 0; i < 6; ++i) at.args[i] = info.entry.args[i];
            }
            at.call = call;
            if (!counting) counting = begins(at);
            if (counting && act(at, end.stops++) == TraceStep::Detach) {
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                end.detached = true;
                break;
            }
        } else if (stop != SIGTRAP && stop != SIGSTOP) {
            inject = stop;  // a signal on its way: let it through
        }
        ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(inject));
    }
    return end;
}

bool SeizeAndStop(pid_t pid) {
    if (ptrace(PTRACE_SEIZE, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        return false;
    }
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSTOPPED(status);
}

/*
 * Drives a command through ptrace and sends it a signal at a chosen system-call stop.
 * StopAtEveryCall first traces the command undisturbed, which yields both the new list to compare
 * with and the number of stops, and then runs it again once for each of those stops. The list file
 * on disk is the state the runs share, so it is reset before each run and read right after it.
 */
#include "tests/support/faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/testsupport.h"
#include "tests/support/tracer.h"

Traced TraceCommand(const std::vector<std::string>& argv, const std::string& directory, int at,
                    int signal) {
    Traced traced;
    pid_t pid = StartTraced(argv, directory);
    if (pid < 0) return traced;
    traced.started = true;
    TraceEnd end = FollowSystemCalls(
        pid, [](const TraceStop& stop) { return stop.entry && stop.call == SYS_flock; },
        [&](const TraceStop& stop, int number) {
            // Numbers start at 0, so -1 matches none. Go is returned even after the signal, so
            // that the trace goes on and records how the process ended.
            if (number == at) {
                traced.callAtStop = stop.call;
                SignalOwnProcess(pid, signal);
            }
            return TraceStep::Go;
        });
    traced.exited = end.exited;
    traced.status = end.status;
    traced.signal = end.signal;
    traced.stops = end.stops;
    return traced;
}

std::vector<std::string> ReplacementsBeside(const std::string& list) {
    std::vector<std::string> found;
    size_t slash = list.rfind('/');
    // For /t/bin/jx.dat the directory is /t/bin and the prefix jx.dat.new-; a bare jx.dat is
    // looked for in the current directory.
    std::string directory = slash == std::string::npos ? "." : list.substr(0, slash);
    std::string prefix = list.substr(slash == std::string::npos ? 0 : slash + 1) + ".new-";
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return found;
    while (struct dirent* entry = readdir(listing)) {
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            found.push_back(directory + "/" + entry->d_name);
        }
    }
    closedir(listing);
    return found;
}

namespace {

// The old list in place, and no replacement left by a run before.
void PutBack(const ListChange& change) {
    WriteFile(change.list, change.old);
    for (const std::string& left : ReplacementsBeside(change.list)) unlink(left.c_str());
}

}  // namespace

WholeChange StopAtEveryCall(
    const ListChange& change, int signal,
    const std::function<void(const StoppedChange&, const WholeChange&)>& check) {
    WholeChange whole;
    PutBack(change);
    whole.traced = TraceCommand(change.argv, change.directory, -1, 0);
    // Read before the loop, whose first PutBack overwrites it.
    whole.fresh = ReadFile(change.list);
    // A change that fails whole has no moment to stop it at.
    if (!whole.traced.started || !whole.traced.exited || whole.traced.status != 0) return whole;
    // With 40 stops in the whole run, the signal goes out at 0 to 39, one run for each.
    for (int at = 0; at < whole.traced.stops; ++at) {
        PutBack(change);
        StoppedChange stopped{at, TraceCommand(change.argv, change.directory, at, signal), "",
                              false, false};
        stopped.left = ReadFile(change.list);
        stopped.isOld = stopped.left == change.old;
        stopped.isFresh = stopped.left == whole.fresh;
        check(stopped, whole);
    }
    return whole;
}

// Checks of directories that a file system which does not answer cannot hold up. A stat on a
// mount whose server has gone can wait in the kernel for minutes, and a thread stuck there would
// keep the whole process from ending, so the checks run in a helper process instead: the program
// stops waiting for it after the time given and kills it, and a helper that cannot die at once
// holds nothing meanwhile (it closes every descriptor it inherited first, the list's lock and the
// caller's pipes among them), and is reaped by the system once it ends. The table of mounts comes
// from /proc/self/mountinfo, which the kernel answers without asking any file system.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix.h"

namespace {

// An answer still to be asked for, in DirAnswer::error while the checks run.
constexpr int ToAsk = -1;

// One answer of the helper, written in one write shorter than PIPE_BUF, so that it arrives whole.
struct Record {
    int32_t index;
    int32_t state;
    int32_t error;
};

// Closes every descriptor but `keep`: close_range where the kernel has it (Linux 5.9), else one
// by one up to the descriptor limit.
void CloseAllBut(int keep) {
    // keep - 1 would wrap round for descriptor 0.
    bool below =
        keep == 0 || syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) == 0;
    if (below && syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
    struct rlimit limit {};
    long last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                    ? static_cast<long>(limit.rlim_cur)
                    : 65536;
    for (int fd = 0; fd < last; ++fd) {
        if (fd != keep) close(fd);
    }
}

DirState StateOf(const char* path, int& error) {
    struct stat status;
    error = 0;
    if (stat(path, &status) == 0) {
        return S_ISDIR(status.st_mode) ? DirState::Directory : DirState::NotDirectory;
    }
    error = errno;
    if (error == ENOENT || error == ENOTDIR || error == ELOOP) return DirState::Missing;
    return DirState::Failed;
}

// The helper process checks the paths still to be asked from `from` on, in order, and gives one
// answer for each.
[[noreturn]] void RunChecks(const char* const* paths, int from, int count, const DirAnswer* answers,
                            int out) {
    CloseAllBut(out);
    for (int i = from; i < count; ++i) {
        if (answers[i].error != ToAsk) continue;
        Record record{i, 0, 0};
        int error;
        record.state = static_cast<int32_t>(StateOf(paths[i], error));
        record.error = error;
        if (WriteAll(out, reinterpret_cast<const char*>(&record), sizeof record) != 0) _exit(1);
    }
    _exit(0);
}

long NowMilliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until `fd` can be read or `deadline` (NowMilliseconds) has passed; false on the time-out.
bool WaitReadable(int fd, long deadline) {
    for (;;) {
        long left = deadline - NowMilliseconds();
        if (left <= 0) return false;
        struct pollfd watch = {fd, POLLIN, 0};
        int ready = poll(&watch, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the read that follows says what is wrong
    }
}

int NextToAsk(const DirAnswer* answers, int from, int count) {
    while (from < count && answers[from].error != ToAsk) ++from;
    return from;
}

// Takes the answers that have arrived whole out of `buffer`, keeping a part of one for later.
void TakeRecords(char* buffer, long& held, DirAnswer* answers, int count) {
    long used = 0;
    for (; held - used >= static_cast<long>(sizeof(Record)); used += sizeof(Record)) {
        Record record;
        memcpy(&record, buffer + used, sizeof record);
        if (record.index < 0 || record.index >= count) continue;
        answers[record.index] = {static_cast<DirState>(record.state), record.error};
    }
    memmove(buffer, buffer + used, static_cast<size_t>(held - used));
    held -= used;
}

// The earlier of the next answer's deadline and the end of all the checks.
long AnswerDeadline(int milliseconds, long end) {
    long deadline = NowMilliseconds() + milliseconds;
    return deadline < end ? deadline : end;
}

// Runs one helper over the paths still to be asked from `from` on, until `end` (NowMilliseconds)
// at the latest. `stalled` is the path it gave no answer for in time, or -1 when it answered
// every one; `outOfTime` tells that the time of all the checks ran out while it waited.
int RunHelper(const char* const* paths, int from, int count, int milliseconds, long end,
              DirAnswer* answers, int& stalled, bool& outOfTime) {
    stalled = -1;
    outOfTime = false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    pid_t helper = fork();
    if (helper < 0) {
        int failure = errno;
        close(ends[0]);
        close(ends[1]);
        return failure;
    }
    if (helper == 0) RunChecks(paths, from, count, answers, ends[1]);
    close(ends[1]);
    char buffer[64 * sizeof(Record)];
    long held = 0;
    for (long deadline = AnswerDeadline(milliseconds, end);;) {
        if (!WaitReadable(ends[0], deadline)) {
            stalled = NextToAsk(answers, from, count);
            outOfTime = NowMilliseconds() >= end;
            break;
        }
        ssize_t got = read(ends[0], buffer + held, sizeof buffer - static_cast<size_t>(held));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        held += got;
        TakeRecords(buffer, held, answers, count);
        deadline = AnswerDeadline(milliseconds, end);
    }
    close(ends[0]);
    if (stalled >= 0) {
        kill(helper, SIGKILL);
        waitpid(helper, nullptr, WNOHANG);
        return 0;
    }
    while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
    }
    // A helper that ended before it answered everything (killed from outside): the path it was at
    // counts as failed, so that the checks go on past it.
    int missed = NextToAsk(answers, from, count);
    if (missed < count) answers[missed] = {DirState::Failed, ECHILD};
    return 0;
}

// --- The table of mounts -----------------------------------------------------------------------

char Mounts[256 * 1024];
long MountsLength = -1;

void ReadMounts() {
    if (MountsLength >= 0) return;
    MountsLength = 0;
    int fd = OpenAt(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t got;
    while (MountsLength < static_cast<long>(sizeof Mounts) &&
           (got = read(fd, Mounts + MountsLength,
                       sizeof Mounts - static_cast<size_t>(MountsLength))) > 0) {
        MountsLength += got;
    }
    close(fd);
}

// The mount point of a mountinfo line (its fifth field, with \ooo escapes for blanks and
// backslashes) into `out`; false for a line that has none.
bool MountPointOfLine(const char* line, const char* end, char* out, int capacity) {
    const char* field = line;
    for (int skip = 0; skip < 4; ++skip) {
        field = static_cast<const char*>(memchr(field, ' ', static_cast<size_t>(end - field)));
        if (field == nullptr) return false;
        ++field;
    }
    int length = 0;
    for (const char* at = field; at < end && *at != ' '; ++at) {
        char c = *at;
        if (c == '\\' && end - at >= 4) {
            c = static_cast<char>(((at[1] - '0') << 6) | ((at[2] - '0') << 3) | (at[3] - '0'));
            at += 3;
        }
        if (length + 1 >= capacity) return false;
        out[length++] = c;
    }
    out[length] = '\0';
    return length > 0;
}

// True when `path` is `top` or lies below it.
bool Below(const char* path, const char* top) {
    size_t length = strlen(top);
    if (strncmp(path, top, length) != 0) return false;
    return path[length] == '\0' || path[length] == PathSeparator ||
           (length > 0 && top[length - 1] == PathSeparator);
}

// The longest mount point that `path` lies below, into `out`; false when none is known.
bool MountOf(const char* path, char* out, int capacity) {
    ReadMounts();
    char candidate[PATH_MAX];
    int best = -1;
    for (const char* line = Mounts; line < Mounts + MountsLength;) {
        const char* end = static_cast<const char*>(
            memchr(line, '\n', static_cast<size_t>(Mounts + MountsLength - line)));
        if (end == nullptr) break;
        if (MountPointOfLine(line, end, candidate, sizeof candidate) && Below(path, candidate)) {
            int length = static_cast<int>(strlen(candidate));
            if (length > best && length < capacity) {
                best = length;
                memcpy(out, candidate, static_cast<size_t>(length) + 1);
            }
        }
        line = end + 1;
    }
    return best >= 0;
}

// After `stalled` went unanswered: the paths still to be asked that lie below it or on its file
// system are not asked. The root's file system is not judged by a path's text, since a path that
// reaches another one through a link stalls while the root answers.
void PassOverStalled(const char* const* paths, int stalled, int count, DirAnswer* answers) {
    static char stalledMount[PATH_MAX], mount[PATH_MAX];
    bool known = MountOf(paths[stalled], stalledMount, sizeof stalledMount) &&
                 strcmp(stalledMount, "/") != 0;
    for (int i = stalled + 1; i < count; ++i) {
        if (answers[i].error != ToAsk) continue;
        bool shared =
            Below(paths[i], paths[stalled]) ||
            (known && MountOf(paths[i], mount, sizeof mount) && strcmp(mount, stalledMount) == 0);
        if (shared) answers[i] = {DirState::NotAsked, 0};
    }
}

}  // namespace

int CheckDirectories(const char* const* paths, int count, const CheckLimits& limits,
                     DirAnswer* answers) {
    for (int i = 0; i < count; ++i) answers[i] = {DirState::NotAsked, ToAsk};
    long end = NowMilliseconds() + limits.totalMilliseconds;
    int unanswered = 0;
    for (int from = NextToAsk(answers, 0, count); from < count;
         from = NextToAsk(answers, from, count)) {
        int stalled;
        bool outOfTime;
        int failure =
            RunHelper(paths, from, count, limits.milliseconds, end, answers, stalled, outOfTime);
        if (failure == EAGAIN || failure == ENOMEM) {
            // Without a process to spare the checks are made here, unbounded: a mount that does
            // not answer then holds the command up, which is better than not checking at all.
            for (int i = from; i < count; ++i) {
                if (answers[i].error != ToAsk) continue;
                int error;
                DirState state = StateOf(paths[i], error);
                answers[i] = {state, error};
            }
            break;
        }
        if (failure != 0) {
            for (int i = from; i < count; ++i) {
                if (answers[i].error == ToAsk) answers[i] = {DirState::NotAsked, 0};
            }
            return failure;
        }
        if (stalled < 0) continue;
        if (outOfTime) {
            for (int i = stalled; i < count; ++i) {
                if (answers[i].error == ToAsk) answers[i] = {DirState::OutOfTime, 0};
            }
            break;
        }
        answers[stalled] = {DirState::Unanswered, 0};
        if (++unanswered >= limits.unansweredMax) break;
        PassOverStalled(paths, stalled, count, answers);
        from = stalled + 1;
    }
    for (int i = 0; i < count; ++i) {
        if (answers[i].error == ToAsk) answers[i] = {DirState::NotAsked, 0};
    }
    return 0;
}

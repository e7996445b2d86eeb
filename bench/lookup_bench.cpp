// The lookup benchmark: the one-candidate lookup is what users wait for every time, so its whole
// process (start-up, one read of the list file, the match, one chdir, the hand-off, exit) is timed
// against /bin/true, the cheapest program there is, spawned the same way in the same rounds.
//
//   lookup_bench JX [--rounds N] [--warmup N] [--tmp DIR] [--rows FILE] [--keep]
//
// It builds a private tree of 255 directories under DIR (default $TMPDIR or /tmp) with a list
// file beside a copy of JX, then alternates `jx NAME` (stdout to /dev/null, JX_CHDIR_FILE naming a
// fresh empty file, as the shell function arranges), /bin/true and any peers that are installed.
// Each run is spawned with posix_spawn and timed with CLOCK_MONOTONIC from before the spawn to
// after wait4, whose rusage gives the peak resident size, the page faults and the CPU time. Every
// jx run is checked: it must exit 0 and hand exactly the target directory over.
//
// The exit status is 0 whether or not the targets are met; it is 1 only when the benchmark itself
// could not run or a run gave a wrong answer. --rows appends tab-separated summary rows for
// bench/run; --keep leaves the fixture in place for a closer look (strace, perf).
//
// Peak memory is measured two ways. ru_maxrss from wait4 is what the kernel keeps per process, but
// a child spawned with posix_spawn shares its parent's memory until it execs and the kernel carries
// the parent's peak over into the child's; so the timed runs are spawned by a launcher, forked
// before this program has touched much memory, and the launcher's own peak is reported. And the
// kernel keeps that figure from batched per-CPU counters, so it can read low by some hundred KiB.
// The second way is exact: a few more runs, each held by ptrace at its exit while its memory still
// exists, read the program's own VmHWM, which starts anew at exec.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int MaxRounds = 20000;
constexpr int ListEntries = 255;
constexpr int TargetIndex = 200;  // 1-based line of the target in the list
constexpr const char* TargetLeaf = "quarkbridge";
constexpr const char* TargetName = "quarkbr";  // a prefix of the target's last component only
constexpr double WallRatioTarget = 0.8;
constexpr long RssTargetKiB = 1024;

// Stops the benchmark; the system's reason is added when errno holds one.
[[noreturn]] void Fail(const char* what, const char* detail = "") {
    int error = errno;
    fprintf(stderr, "lookup_bench: %s%s%s%s%s\n", what, detail[0] ? " " : "", detail,
            error ? ": " : "", error ? strerror(error) : "");
    exit(1);
}

// A failure with no system error behind it.
[[noreturn]] void FailPlain(const char* what, const char* detail) {
    errno = 0;
    Fail(what, detail);
}

bool ReadFully(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteFully(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// --- Programs ----------------------------------------------------------------------------------

// A program to run: its arguments and environment are kept as offsets into its own storage, so
// that the description can be copied to the launcher as it is.
struct Program {
    char label[48];
    char path[256];
    char storage[2048];
    int used;
    int argCount;
    int envCount;
    int argAt[10];
    int envAt[10];
};

constexpr int MaxPrograms = 4;
Program Programs[MaxPrograms];
int ProgramCount = 0;

int Keep(Program& program, const char* text) {
    size_t length = strlen(text) + 1;
    if (program.used + length > sizeof program.storage) FailPlain("argument storage full", text);
    int at = program.used;
    memcpy(program.storage + at, text, length);
    program.used += static_cast<int>(length);
    return at;
}

void Describe(Program& program, const char* path, const char* const* args, const char* const* env) {
    snprintf(program.path, sizeof program.path, "%s", path);
    program.used = program.argCount = program.envCount = 0;
    for (int i = 0; args[i] != nullptr; ++i) {
        if (program.argCount == 10) FailPlain("too many arguments for", path);
        program.argAt[program.argCount++] = Keep(program, args[i]);
    }
    for (int i = 0; env[i] != nullptr; ++i) {
        if (program.envCount == 10) FailPlain("too many environment settings for", path);
        program.envAt[program.envCount++] = Keep(program, env[i]);
    }
}

struct Outcome {
    uint64_t wallNs;
    uint64_t cpuNs;  // user and system time
    long rssKiB;
    long minorFaults;
    int status;
};

uint64_t Nanoseconds(const struct timeval& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1000000000u + static_cast<uint64_t>(time.tv_usec) * 1000u;
}

Outcome SpawnOnce(Program& program, const posix_spawn_file_actions_t* actions) {
    char* argv[11];
    char* envp[11];
    for (int i = 0; i < program.argCount; ++i) argv[i] = program.storage + program.argAt[i];
    argv[program.argCount] = nullptr;
    for (int i = 0; i < program.envCount; ++i) envp[i] = program.storage + program.envAt[i];
    envp[program.envCount] = nullptr;
    Outcome outcome{};
    struct timespec start, end;
    struct rusage usage {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int failure = posix_spawn(&pid, program.path, actions, nullptr, argv, envp);
    if (failure != 0) {
        errno = failure;
        Fail("cannot start", program.path);
    }
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) Fail("wait4 failed");
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    outcome.wallNs = static_cast<uint64_t>(end.tv_sec - start.tv_sec) * 1000000000u +
                     static_cast<uint64_t>(end.tv_nsec) - static_cast<uint64_t>(start.tv_nsec);
    outcome.cpuNs = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
    outcome.rssKiB = usage.ru_maxrss;
    outcome.minorFaults = usage.ru_minflt;
    outcome.status = status;
    return outcome;
}

// --- The launcher ------------------------------------------------------------------------------

enum RequestKind : int { Define, Launch };
struct Request {
    RequestKind kind;
    int program;
};

pid_t LauncherId = -1;
int LauncherRequests = -1;
int LauncherReplies = -1;

// The launcher's whole life: take program descriptions, run programs with all three standard
// streams on /dev/null, report how each went. Ends when the request pipe closes.
[[noreturn]] void ServeLaunches(int requests, int replies) {
    if (chdir("/") != 0) _exit(1);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) _exit(1);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&quiet, null, fd);
    Request request;
    while (ReadFully(requests, &request, sizeof request)) {
        if (request.program < 0 || request.program >= MaxPrograms) _exit(1);
        Program& program = Programs[request.program];
        if (request.kind == Define) {
            if (!ReadFully(requests, &program, sizeof program)) _exit(1);
            continue;
        }
        Outcome outcome = SpawnOnce(program, &quiet);
        if (!WriteFully(replies, &outcome, sizeof outcome)) _exit(1);
    }
    _exit(0);
}

void StartLauncher() {
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) Fail("cannot make pipes");
    LauncherId = fork();
    if (LauncherId < 0) Fail("cannot fork the launcher");
    if (LauncherId == 0) {
        close(requests[1]);
        close(replies[0]);
        ServeLaunches(requests[0], replies[1]);
    }
    close(requests[0]);
    close(replies[1]);
    LauncherRequests = requests[1];
    LauncherReplies = replies[0];
}

void DefineInLauncher(int index) {
    Request request{Define, index};
    if (!WriteFully(LauncherRequests, &request, sizeof request) ||
        !WriteFully(LauncherRequests, &Programs[index], sizeof(Program)))
        FailPlain("the launcher stopped", "");
}

Outcome LaunchQuietly(int index) {
    Request request{Launch, index};
    Outcome outcome;
    if (!WriteFully(LauncherRequests, &request, sizeof request) ||
        !ReadFully(LauncherReplies, &outcome, sizeof outcome))
        FailPlain("the launcher stopped", "");
    return outcome;
}

// A process's peak resident size so far, from the kernel's own count (VmHWM).
long PeakKiB(pid_t pid) {
    char name[64], status[4096];
    snprintf(name, sizeof name, "/proc/%d/status", static_cast<int>(pid));
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t got = read(fd, status, sizeof status - 1);
    close(fd);
    status[got > 0 ? got : 0] = '\0';
    const char* line = strstr(status, "VmHWM:");
    return line ? atol(line + 6) : -1;
}

void StopLauncher() {
    close(LauncherRequests);
    int status;
    waitpid(LauncherId, &status, 0);
}

// --- The fixture: a tree of realistic project directories, a list file and a copy of jx --------

char Base[64];
char Paths[ListEntries][128];
int PathCount = 0;
char TargetPath[128];
char JxCopy[128];
char ListFile[128];
char HandOffFile[128];
long ListBytes = 0;

void MakePath(const char* path) {
    char partial[256];
    snprintf(partial, sizeof partial, "%s", path);
    for (char* p = partial + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(partial, 0755) != 0 && errno != EEXIST) Fail("cannot create", partial);
        *p = '/';
    }
    if (mkdir(partial, 0755) != 0 && errno != EEXIST) Fail("cannot create", partial);
}

bool Known(const char* path) {
    for (int i = 0; i < PathCount; ++i) {
        if (strcmp(Paths[i], path) == 0) return true;
    }
    return false;
}

// Paths of the shape people keep: a home, a few projects, their usual folders. Lengths stay
// within 40 to 70 bytes; no last component but the target's begins with the looked-up name.
void PlanTree() {
    static const char* const owners[] = {"ada", "grace", "linus"};
    static const char* const areas[] = {"src", "work", "projects", "code"};
    static const char* const projects[] = {"compiler", "webshop", "kernel-tools", "photo-lab",
                                           "ledger", "mailrelay", "tileserver", "synth",
                                           "dotfiles", "robotarm", "weather-app", "chess"};
    static const char* const folders[] = {"src", "lib", "docs", "tests", "build", "include",
                                          "scripts", "assets", "vendor", "tools"};
    static const char* const leaves[] = {
        "parser", "lexer", "codegen", "runtime", "utils", "models", "views", "handlers",
        "fixtures", "images", "fonts", "icons", "debug", "release", "cache", "config",
        "migrations", "widgets", "drivers", "network", "storage", "common", "platform",
        "generated", "examples", "benchmarks", "templates", "locales", "static", "schemas"};
    unsigned state = 12345;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    snprintf(TargetPath, sizeof TargetPath, "%s/home/ada/src/telemetry/services/%s", Base, TargetLeaf);
    for (int attempts = 0; PathCount < ListEntries; ++attempts) {
        if (attempts > 100000) FailPlain("cannot plan a tree of paths of 40 to 70 bytes in", Base);
        if (PathCount == TargetIndex - 1) {
            snprintf(Paths[PathCount++], sizeof Paths[0], "%s", TargetPath);
            continue;
        }
        char path[256];
        int length;
        if (next(4) == 0) {
            length = snprintf(path, sizeof path, "%s/home/%s/%s/%s/%s", Base, owners[next(3)],
                              areas[next(4)], projects[next(12)], folders[next(10)]);
        } else {
            length = snprintf(path, sizeof path, "%s/home/%s/%s/%s/%s/%s", Base, owners[next(3)],
                              areas[next(4)], projects[next(12)], folders[next(10)], leaves[next(30)]);
        }
        if (length < 40 || length > 70 || Known(path)) continue;
        const char* leaf = strrchr(path, '/') + 1;
        if (strncasecmp(leaf, TargetName, strlen(TargetName)) == 0) continue;
        memcpy(Paths[PathCount++], path, static_cast<size_t>(length) + 1);
    }
}

void CopyFile(const char* from, const char* to, mode_t mode) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("cannot open", from);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) Fail("cannot create", to);
    static char buffer[64 * 1024];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0) Fail("cannot read", from);
        if (got == 0) break;
        if (!WriteFully(out, buffer, static_cast<size_t>(got))) Fail("cannot write", to);
    }
    close(in);
    if (close(out) != 0) Fail("cannot write", to);
}

void WriteText(const char* file, const char* text, size_t length) {
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create", file);
    if (!WriteFully(fd, text, length)) Fail("cannot write", file);
    if (close(fd) != 0) Fail("cannot write", file);
}

// A list of the paths, each line ended by `ending`, as the list file and the peers' files hold
// them.
size_t ComposeList(char* list, size_t capacity, const char* ending) {
    size_t used = 0;
    for (int i = 0; i < PathCount; ++i) {
        used += static_cast<size_t>(snprintf(list + used, capacity - used, "%s%s", Paths[i], ending));
    }
    return used;
}

// The hand-off file as the shell function's mktemp leaves it: new and empty.
void FreshHandOffFile() {
    unlink(HandOffFile);
    int fd = open(HandOffFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || close(fd) != 0) Fail("cannot create", HandOffFile);
}

pid_t MainProcess = -1;
bool KeepFixture = false;

// At every exit of the main process, the failing ones too; the launcher leaves the tree alone.
void RemoveFixture() {
    if (getpid() != MainProcess || Base[0] == '\0') return;
    if (KeepFixture) {
        printf("fixture kept: %s (jx copy %s, hand-off file %s)\n", Base, JxCopy, HandOffFile);
        return;
    }
    // The tree is ours alone and holds nothing but directories and a few small files.
    char command[128];
    snprintf(command, sizeof command, "rm -rf -- '%s'", Base);
    if (system(command) != 0) fprintf(stderr, "lookup_bench: could not remove %s\n", Base);
}

void BuildFixture(const char* jx, const char* tmp) {
    if (strlen(tmp) > 30) FailPlain("the temporary directory's name is too long for paths of 40 to 70 bytes:", tmp);
    snprintf(Base, sizeof Base, "%s/jxbench.XXXXXX", tmp);
    if (mkdtemp(Base) == nullptr) {
        Base[0] = '\0';
        Fail("cannot make a temporary directory in", tmp);
    }
    MainProcess = getpid();
    atexit(RemoveFixture);
    PlanTree();
    for (int i = 0; i < PathCount; ++i) MakePath(Paths[i]);
    char bin[96];
    snprintf(bin, sizeof bin, "%s/bin", Base);
    MakePath(bin);
    snprintf(JxCopy, sizeof JxCopy, "%s/jx", bin);
    snprintf(ListFile, sizeof ListFile, "%s/jx.dat", bin);
    snprintf(HandOffFile, sizeof HandOffFile, "%s/handoff", Base);
    CopyFile(jx, JxCopy, 0755);
    static char list[ListEntries * 130];
    size_t used = ComposeList(list, sizeof list, "\r\n");
    WriteText(ListFile, list, used);
    ListBytes = static_cast<long>(used);
    FreshHandOffFile();
}

// --- Runs and their checks ---------------------------------------------------------------------

bool ExitedZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// jx must end with status 0 and leave exactly the target and a NUL in the hand-off file.
bool JxChangedToTarget(int status) {
    if (!ExitedZero(status)) return false;
    char got[256];
    int fd = open(HandOffFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t length = read(fd, got, sizeof got);
    close(fd);
    size_t want = strlen(TargetPath) + 1;
    return length == static_cast<ssize_t>(want) && memcmp(got, TargetPath, want) == 0;
}

int NullHandle = -1;

// One run from this process with its output kept in `capture`: to build the peers' databases, to
// check their answers, and to show what a program said when it went wrong.
int RunCaptured(Program& program, char* capture, size_t capacity) {
    char name[128];
    snprintf(name, sizeof name, "%s/capture", Base);
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create", name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, NullHandle, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    Outcome outcome = SpawnOnce(program, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ssize_t got = pread(fd, capture, capacity - 1, 0);
    capture[got > 0 ? got : 0] = '\0';
    close(fd);
    return outcome.status;
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// The first of `names` found in the usual program directories.
bool FindProgram(const char* const* names, char* path, size_t capacity) {
    static const char* const directories[] = {"/usr/local/bin", "/usr/bin", "/bin"};
    for (int n = 0; names[n] != nullptr; ++n) {
        for (const char* directory : directories) {
            snprintf(path, capacity, "%s/%s", directory, names[n]);
            if (Executable(path)) return true;
        }
    }
    return false;
}

// --- Peers -------------------------------------------------------------------------------------

// Each peer is given the same 255 directories in its own kind of database and must find the
// target in one checked run before it is timed. Timed runs check only its exit status.

void AddZoxide(const char* const* env) {
    static const char* const names[] = {"zoxide", nullptr};
    char path[256];
    if (!FindProgram(names, path, sizeof path)) return;
    char data[128], dataSetting[160];
    snprintf(data, sizeof data, "%s/zoxide", Base);
    MakePath(data);
    snprintf(dataSetting, sizeof dataSetting, "_ZO_DATA_DIR=%s", data);
    const char* zenv[] = {env[0], env[1], dataSetting, nullptr};
    char said[512];
    for (int i = 0; i < PathCount; ++i) {
        static Program add;
        const char* args[] = {"zoxide", "add", Paths[i], nullptr};
        Describe(add, path, args, zenv);
        if (!ExitedZero(RunCaptured(add, said, sizeof said))) {
            fprintf(stderr, "lookup_bench: zoxide add failed, zoxide left out: %s\n", said);
            return;
        }
    }
    Program& program = Programs[ProgramCount];
    const char* args[] = {"zoxide", "query", TargetName, nullptr};
    Describe(program, path, args, zenv);
    snprintf(program.label, sizeof program.label, "zoxide query %s", TargetName);
    size_t want = strlen(TargetPath);
    if (!ExitedZero(RunCaptured(program, said, sizeof said)) || strncmp(said, TargetPath, want) != 0 ||
        said[want] != '\n') {
        fprintf(stderr, "lookup_bench: zoxide gave a wrong answer, left out: %s\n", said);
        return;
    }
    ++ProgramCount;
}

void AddWcd(const char* const* env) {
    // Debian installs the program as wcd.exec and leaves "wcd" to a shell function.
    static const char* const names[] = {"wcd.exec", "wcd", nullptr};
    char path[256];
    if (!FindProgram(names, path, sizeof path)) return;
    char tree[128], goDirectory[128], goFile[160], home[160];
    snprintf(tree, sizeof tree, "%s/treedata.wcd", Base);
    snprintf(goDirectory, sizeof goDirectory, "%s/wcdgo", Base);
    snprintf(goFile, sizeof goFile, "%s/wcd.go", goDirectory);
    snprintf(home, sizeof home, "WCDHOME=%s", goDirectory);
    MakePath(goDirectory);
    static char list[ListEntries * 130];
    WriteText(tree, list, ComposeList(list, sizeof list, "\n"));
    const char* wenv[] = {env[0], env[1], home, nullptr};
    Program& program = Programs[ProgramCount];
    // wcd hands the change to the shell in a script, written where -G says.
    const char* args[] = {"wcd", "-j", "-f", tree, "-G", goDirectory, TargetName, nullptr};
    Describe(program, path, args, wenv);
    snprintf(program.label, sizeof program.label, "wcd -j %s", TargetName);
    char said[512], script[512], want[256];
    int status = RunCaptured(program, said, sizeof said);
    int fd = open(goFile, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, script, sizeof script - 1) : -1;
    if (fd >= 0) close(fd);
    script[got > 0 ? got : 0] = '\0';
    snprintf(want, sizeof want, "cd %s\n", TargetPath);
    if (!ExitedZero(status) || strstr(script, want) == nullptr) {
        fprintf(stderr, "lookup_bench: wcd gave a wrong answer, left out: %s\n", said);
        return;
    }
    ++ProgramCount;
}

// The peak resident size of the program's own image: it is held by ptrace at its exit, while its
// memory still exists, and VmHWM is read. Unlike ru_maxrss this leaves out whatever the spawning
// process had, since the count starts anew at exec. -1 when the run went wrong or ptrace is not
// allowed here; `right` checks the run's outcome.
long OwnPeakKiB(Program& program, bool (*right)(int status)) {
    char* argv[11];
    char* envp[11];
    for (int i = 0; i < program.argCount; ++i) argv[i] = program.storage + program.argAt[i];
    argv[program.argCount] = nullptr;
    for (int i = 0; i < program.envCount; ++i) envp[i] = program.storage + program.envAt[i];
    envp[program.envCount] = nullptr;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(NullHandle, fd);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        execve(program.path, argv, envp);
        _exit(127);
    }
    long peak = -1;
    int status = 0;
    bool options = false;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        if (!options) {
            // The stop after exec: from here on, stop once more at the exit.
            options = true;
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            signal = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = PeakKiB(pid);
            signal = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    return right(status) ? peak : -1;
}

// --- Statistics --------------------------------------------------------------------------------

struct Samples {
    uint32_t wallNs[MaxRounds];
    uint32_t cpuNs[MaxRounds];
    uint32_t rssKiB[MaxRounds];
    uint32_t minorFaults[MaxRounds];
    int count;
};
Samples Taken[MaxPrograms];

uint32_t Clamp(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

void Record(Samples& samples, const Outcome& outcome) {
    int s = samples.count++;
    samples.wallNs[s] = Clamp(outcome.wallNs);
    samples.cpuNs[s] = Clamp(outcome.cpuNs);
    samples.rssKiB[s] = Clamp(static_cast<uint64_t>(outcome.rssKiB));
    samples.minorFaults[s] = Clamp(static_cast<uint64_t>(outcome.minorFaults));
}

int CompareUnsigned(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y;
}

// Nearest-rank percentile of the first `count` values.
double Percentile(const uint32_t* values, int count, int percent) {
    static uint32_t sorted[MaxRounds];
    memcpy(sorted, values, sizeof(uint32_t) * static_cast<size_t>(count));
    qsort(sorted, static_cast<size_t>(count), sizeof(uint32_t), CompareUnsigned);
    int rank = (percent * count + 99) / 100;
    if (rank < 1) rank = 1;
    return sorted[rank - 1];
}

// The median of `runs` readings of OwnPeakKiB; -1 when any run went wrong.
long MedianOwnPeakKiB(Program& program, bool (*right)(int status), bool freshHandOff, int runs) {
    uint32_t readings[16];
    if (runs > 16) runs = 16;
    for (int r = 0; r < runs; ++r) {
        if (freshHandOff) FreshHandOffFile();
        long peak = OwnPeakKiB(program, right);
        if (peak < 0) return -1;
        readings[r] = static_cast<uint32_t>(peak);
    }
    return static_cast<long>(Percentile(readings, runs, 50));
}

const char* Verdict(bool met) { return met ? "PASS" : "MISS"; }

[[noreturn]] void Usage() {
    fprintf(stderr, "usage: lookup_bench JX [--rounds 1..%d] [--warmup N] [--tmp DIR] [--rows FILE] [--keep]\n",
            MaxRounds);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // First, while this process is still small: the launcher's memory is what every child starts
    // with.
    StartLauncher();

    int rounds = 2000, warmup = 200;
    const char* rowsFile = nullptr;
    const char* jx = nullptr;
    const char* tmp = getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') tmp = "/tmp";
    for (int i = 1; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (strcmp(argv[i], "--rounds") == 0 && more) {
            rounds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--warmup") == 0 && more) {
            warmup = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--rows") == 0 && more) {
            rowsFile = argv[++i];
        } else if (strcmp(argv[i], "--tmp") == 0 && more) {
            tmp = argv[++i];
        } else if (strcmp(argv[i], "--keep") == 0) {
            KeepFixture = true;
        } else if (jx == nullptr && argv[i][0] != '-') {
            jx = argv[i];
        } else {
            Usage();
        }
    }
    if (jx == nullptr || rounds < 1 || rounds > MaxRounds || warmup < 0) Usage();
    if (!Executable(jx)) Fail("cannot run", jx);

    BuildFixture(jx, tmp);
    NullHandle = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (NullHandle < 0) Fail("cannot open /dev/null");

    // Every program gets the same small environment, jx's hand-off file included.
    char home[96], handOff[160];
    snprintf(home, sizeof home, "HOME=%s", Base);
    snprintf(handOff, sizeof handOff, "JX_CHDIR_FILE=%s", HandOffFile);
    const char* env[] = {"PATH=/usr/bin:/bin", home, handOff, nullptr};

    Program& jxRun = Programs[ProgramCount++];
    const char* jxArgs[] = {"jx", TargetName, nullptr};
    Describe(jxRun, JxCopy, jxArgs, env);
    snprintf(jxRun.label, sizeof jxRun.label, "jx %s", TargetName);

    Program& trueRun = Programs[ProgramCount++];
    const char* trueArgs[] = {"true", nullptr};
    Describe(trueRun, "/bin/true", trueArgs, env);
    snprintf(trueRun.label, sizeof trueRun.label, "/bin/true");

    char said[1024];
    if (!JxChangedToTarget(RunCaptured(jxRun, said, sizeof said))) {
        fprintf(stderr, "lookup_bench: jx did not change to %s; it said: %s\n", TargetPath, said);
        return 1;
    }
    AddZoxide(env);
    AddWcd(env);
    for (int p = 0; p < ProgramCount; ++p) DefineInLauncher(p);

    // The programs take turns, so that a change in the machine's speed affects them all alike.
    int wrong = 0;
    for (int round = -warmup; round < rounds; ++round) {
        for (int p = 0; p < ProgramCount; ++p) {
            if (p == 0) FreshHandOffFile();
            Outcome outcome = LaunchQuietly(p);
            bool right = p == 0 ? JxChangedToTarget(outcome.status) : ExitedZero(outcome.status);
            if (!right) {
                if (wrong++ < 5) fprintf(stderr, "lookup_bench: wrong outcome from %s\n", Programs[p].label);
                continue;
            }
            if (round >= 0) Record(Taken[p], outcome);
        }
    }
    long launcherPeakKiB = PeakKiB(LauncherId);
    StopLauncher();
    long own[MaxPrograms];
    for (int p = 0; p < ProgramCount; ++p) {
        own[p] = p == 0 ? MedianOwnPeakKiB(Programs[0], JxChangedToTarget, true, 11)
                        : MedianOwnPeakKiB(Programs[p], ExitedZero, false, 11);
    }
    long jxOwnKiB = own[0], trueOwnKiB = own[1];

    printf("lookup: %d rounds after %d warm-up; list of %d entries, %ld bytes; target line %d: %s\n",
           rounds, warmup, PathCount, ListBytes, TargetIndex, TargetPath);
    // Peak memory here is ru_maxrss, as wait4 gives it.
    printf("%-22s %8s %8s %8s %8s   %7s %7s %7s   %6s\n", "program", "wall p10", "wall p50", "wall p90",
           "cpu p50", "rss p10", "rss p50", "rss p90", "minflt");
    printf("%-22s %8s %8s %8s %8s   %7s %7s %7s   %6s\n", "", "us", "us", "us", "us", "KiB", "KiB", "KiB", "p50");
    double wall[MaxPrograms] = {}, rss[MaxPrograms] = {};
    for (int p = 0; p < ProgramCount; ++p) {
        Samples& taken = Taken[p];
        int n = taken.count;
        if (n == 0) {
            printf("%-22s no successful run\n", Programs[p].label);
            continue;
        }
        wall[p] = Percentile(taken.wallNs, n, 50) / 1000.0;
        rss[p] = Percentile(taken.rssKiB, n, 50);
        printf("%-22s %8.1f %8.1f %8.1f %8.1f   %7.0f %7.0f %7.0f   %6.0f\n", Programs[p].label,
               Percentile(taken.wallNs, n, 10) / 1000.0, wall[p], Percentile(taken.wallNs, n, 90) / 1000.0,
               Percentile(taken.cpuNs, n, 50) / 1000.0, Percentile(taken.rssKiB, n, 10), rss[p],
               Percentile(taken.rssKiB, n, 90), Percentile(taken.minorFaults, n, 50));
    }
    bool measured = Taken[0].count > 0 && Taken[1].count > 0;
    double wallRatio = measured ? wall[0] / wall[1] : 0;
    double rssRatio = measured ? rss[0] / rss[1] : 0;
    bool wallMet = measured && wallRatio <= WallRatioTarget;
    bool rssMet = measured && rss[0] <= RssTargetKiB;
    printf("jx / true: wall %.2f (target <= %.2f) %s\n", wallRatio, WallRatioTarget, Verdict(wallMet));
    printf("peak RSS, ru_maxrss from wait4: jx %.0f KiB, /bin/true %.0f KiB, ratio %.2f (jx target <= %ld KiB) %s\n",
           rss[0], rss[1], rssRatio, RssTargetKiB, Verdict(rssMet));
    if (jxOwnKiB > 0 && trueOwnKiB > 0) {
        printf("peak RSS, VmHWM at exit (ptrace, median of 11): jx %ld KiB, /bin/true %ld KiB, ratio %.2f "
               "(jx target <= %ld KiB) %s\n",
               jxOwnKiB, trueOwnKiB, static_cast<double>(jxOwnKiB) / static_cast<double>(trueOwnKiB),
               RssTargetKiB, Verdict(jxOwnKiB <= RssTargetKiB));
    } else {
        printf("peak RSS, VmHWM at exit: not measured (ptrace refused, or a run went wrong)\n");
    }
    printf("(the launcher of the timed runs peaked at %ld KiB; ru_maxrss is a batched count, VmHWM the exact one)\n",
           launcherPeakKiB);
    for (int p = 2; p < ProgramCount; ++p) {
        if (wall[p] > 0) {
            printf("jx / %s: wall %.2f, peak RSS %.2f (ru_maxrss), %.2f (VmHWM at exit)\n", Programs[p].label,
                   wall[0] / wall[p], rss[0] / rss[p],
                   own[p] > 0 && own[0] > 0 ? static_cast<double>(own[0]) / static_cast<double>(own[p]) : 0.0);
        }
    }
    if (ProgramCount == 2) printf("peers: neither zoxide nor wcd is installed\n");
    if (wrong > 0) printf("wrong outcomes: %d\n", wrong);

    if (rowsFile != nullptr) {
        FILE* rows = fopen(rowsFile, "a");
        if (rows == nullptr) Fail("cannot open", rowsFile);
        // name, jx median, baseline median, ratio, target, verdict
        fprintf(rows, "lookup wall time vs /bin/true\t%.0f us\t%.0f us\t%.2f\t<= %.2f\t%s\n", wall[0],
                wall[1], wallRatio, WallRatioTarget, Verdict(wallMet));
        fprintf(rows, "lookup peak RSS (ru_maxrss) vs /bin/true\t%.0f KiB\t%.0f KiB\t%.2f\t<= %ld KiB\t%s\n", rss[0],
                rss[1], rssRatio, RssTargetKiB, Verdict(rssMet));
        if (jxOwnKiB > 0 && trueOwnKiB > 0) {
            fprintf(rows, "lookup peak RSS (VmHWM at exit) vs /bin/true\t%ld KiB\t%ld KiB\t%.2f\t<= %ld KiB\t%s\n",
                    jxOwnKiB, trueOwnKiB, static_cast<double>(jxOwnKiB) / static_cast<double>(trueOwnKiB),
                    RssTargetKiB, Verdict(jxOwnKiB <= RssTargetKiB));
        }
        for (int p = 2; p < ProgramCount; ++p) {
            if (wall[p] <= 0) continue;
            fprintf(rows, "lookup wall time vs %s\t%.0f us\t%.0f us\t%.2f\t-\t-\n", Programs[p].label,
                    wall[0], wall[p], wall[0] / wall[p]);
            fprintf(rows, "lookup peak RSS (ru_maxrss) vs %s\t%.0f KiB\t%.0f KiB\t%.2f\t-\t-\n", Programs[p].label,
                    rss[0], rss[p], rss[0] / rss[p]);
            if (own[p] > 0 && own[0] > 0) {
                fprintf(rows, "lookup peak RSS (VmHWM at exit) vs %s\t%ld KiB\t%ld KiB\t%.2f\t-\t-\n",
                        Programs[p].label, own[0], own[p], static_cast<double>(own[0]) / static_cast<double>(own[p]));
            }
        }
        if (wrong > 0) fprintf(rows, "lookup runs with a wrong outcome\t%d\t-\t-\t0\tMISS\n", wrong);
        fclose(rows);
    }
    return wrong > 0 ? 1 : 0;
}

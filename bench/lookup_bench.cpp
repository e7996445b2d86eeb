// The lookup benchmark: the one-candidate lookup is what users wait for every time, so its whole
// process (start-up, one read of the list file, the match, one chdir, the hand-off, exit) is timed
// against /bin/true, the cheapest program there is, spawned the same way in the same rounds.
//
//   lookup_bench [--musl JX] [--glibc JX] [--floor PROGRAM] [--empty-musl PROGRAM]
//                [--empty-glibc PROGRAM] [--read-floor PROGRAM] [--rounds N] [--warmup N]
//                [--tmp DIR] [--rows FILE] [--keep]
//
// --musl and --glibc name the same jx linked against each C library (at least one of them). The
// floor programs are the cheapest a static binary can be: --floor one with no C library that only
// exits, --empty-musl and --empty-glibc an empty main() linked statically against each library.
// --read-floor names bench/readall, which gets a list's bytes (read, or mapped) and looks at none:
// what the 4,000-byte list costs more than the short one that way is the least a lookup of it can
// cost more, whatever it does with the bytes; read with every byte looked at once, the least a
// lookup that finds where each line ends can cost more, as any byte may end one; and it makes the
// one-candidate lookup's system calls alone, the least a lookup that makes them can cost.
//
// It builds a private tree of 255 directories under DIR (default $TMPDIR or /tmp) with a list
// file beside a copy of each jx, and a twin of that tree whose 255 paths are 4,000 bytes each,
// with a list of its own beside a second copy, and beside a third copy a list of 100,000 lines
// whose first 255 are the short list's. On the short list it also runs the narrowing forms of the
// same lookup: the target's parent as a piece, "./" from a directory above it (against the plain
// lookup run from there), and a piece from the middle of the target's last name, which takes the
// second look. Then it alternates every jx on the three lists (stdout to /dev/null,
// JX_CHDIR_FD naming descriptor 3, a pipe, as the shell function arranges), /bin/true, the
// floor programs and any peers that are installed. Each run is spawned with
// posix_spawn and timed with CLOCK_MONOTONIC from before the spawn to after wait4, whose rusage
// gives the peak resident size, the page faults and the CPU time. Every jx run is checked: it must
// exit 0 and hand exactly its target directory over.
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
#include <sys/ptrace.h>

#include "bench/support.h"

namespace {

using bench::Fail;
using bench::FailPlain;
using bench::Outcome;

constexpr int MaxRounds = 20000;
constexpr int ListEntries = 255;
constexpr int TargetIndex = 200;  // 1-based line of the target in the list
constexpr const char* TargetLeaf = "quarkbridge";
constexpr const char* TargetName = "quarkbr";  // a prefix of the target's last component only
constexpr int LongEntryBytes = 4000;
// The same target by the narrowing forms: with its parent as a piece, by "./" from a directory
// above it (HereFolder below the base), and by a piece from the middle of its last name, which
// no last name begins with, so that the lookup takes its second look.
constexpr const char* PiecesName = "services/quarkbr";
constexpr const char* HereFolder = "/home/ada";
constexpr const char* BelowName = "./quarkbr";
constexpr const char* ContainedName = "rkbridg";

// The targets, all for the build that is shipped (musl where it was built).
constexpr double WallRatioTarget = 0.50;   // the one-candidate lookup ÷ /bin/true
constexpr long PeakTargetKiB = 256;        // its VmHWM
constexpr double FloorRatioTarget = 1.15;  // the one-candidate lookup ÷ the empty binary
// The 4,000-byte list ÷ the short one has no target: getting its megabyte at all costs more than
// the old 1.15. The list is held to its floor instead, the short lookup and the megabyte got.
constexpr double LongListRatioTarget = 0;
constexpr double LongListFloorTarget = 1.10;
// The short list's 255 lines followed by as many more as make 100,000: only the first 255 count,
// so the lookup must cost what the short one does.
constexpr int HugeListLines = 100000;
constexpr double HugeListRatioTarget = 1.05;
// The narrowing forms against the plain lookup of the same list (for "./", from the same
// directory): a name of pieces or "./" at most 1.10 times, the second look at most 1.20 times.
constexpr double NarrowedRatioTarget = 1.10;
constexpr double SecondLookRatioTarget = 1.20;

// --- Programs ----------------------------------------------------------------------------------

// A program to run: its arguments and environment are kept as offsets into its own storage, so
// that the description can be copied to the launcher as it is.
struct Program {
    char label[48];
    char path[256];
    char directory[128];  // where it runs; empty: where the launcher is
    char storage[2048];
    int used;
    int argCount;
    int envCount;
    int argAt[10];
    int envAt[10];
};

constexpr int MaxPrograms = 30;
Program Programs[MaxPrograms];
int ProgramCount = 0;
// For a jx run, the directory it must hand over; nullptr for the programs that need only exit 0.
const char* HandsOver[MaxPrograms];
// The pipe every run gets as descriptor 3 and jx is told of in JX_CHDIR_FD, as the shell
// functions hand it their command substitution's pipe; this process reads it (without waiting).
int HandOffPipe[2] = {-1, -1};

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
    program.directory[0] = '\0';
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

// Adds a program to the rounds and gives its index.
int AddProgram(const char* label, const char* path, const char* const* args, const char* const* env,
               const char* handsOver) {
    if (ProgramCount == MaxPrograms) FailPlain("too many programs for one run:", label);
    int index = ProgramCount++;
    Describe(Programs[index], path, args, env);
    snprintf(Programs[index].label, sizeof Programs[index].label, "%s", label);
    HandsOver[index] = handsOver;
    return index;
}

// The argument and environment vectors of a program, pointing into its storage.
struct Vectors {
    char* argv[11];
    char* envp[11];
};

Vectors VectorsOf(Program& program) {
    Vectors vectors;
    for (int i = 0; i < program.argCount; ++i) vectors.argv[i] = program.storage + program.argAt[i];
    vectors.argv[program.argCount] = nullptr;
    for (int i = 0; i < program.envCount; ++i) vectors.envp[i] = program.storage + program.envAt[i];
    vectors.envp[program.envCount] = nullptr;
    return vectors;
}

// Runs a program with `in`, `out` and `err` as its standard streams, in its own directory when it
// has one. The spawn's actions are made before the clock starts.
Outcome SpawnOnce(Program& program, int in, int out, int err) {
    Vectors vectors = VectorsOf(program);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_adddup2(&actions, HandOffPipe[1], 3);
    if (program.directory[0] != '\0') {
        posix_spawn_file_actions_addchdir_np(&actions, program.directory);
    }
    Outcome outcome = bench::SpawnTimed(program.path, vectors.argv, vectors.envp, &actions);
    posix_spawn_file_actions_destroy(&actions);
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
    Request request;
    while (bench::ReadFully(requests, &request, sizeof request)) {
        if (request.program < 0 || request.program >= MaxPrograms) _exit(1);
        Program& program = Programs[request.program];
        if (request.kind == Define) {
            if (!bench::ReadFully(requests, &program, sizeof program)) _exit(1);
            continue;
        }
        Outcome outcome = SpawnOnce(program, null, null, null);
        if (!bench::WriteFully(replies, &outcome, sizeof outcome)) _exit(1);
    }
    _exit(0);
}

void StartLauncher() {
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        Fail("cannot make pipes");
    }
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
    if (!bench::WriteFully(LauncherRequests, &request, sizeof request) ||
        !bench::WriteFully(LauncherRequests, &Programs[index], sizeof(Program))) {
        FailPlain("the launcher stopped");
    }
}

Outcome LaunchQuietly(int index) {
    Request request{Launch, index};
    Outcome outcome;
    if (!bench::WriteFully(LauncherRequests, &request, sizeof request) ||
        !bench::ReadFully(LauncherReplies, &outcome, sizeof outcome)) {
        FailPlain("the launcher stopped");
    }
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

// --- The fixture: a tree of realistic project directories, its long twin, the lists -----------

char Base[64];
char Paths[ListEntries][128];
int PathCount = 0;
char TargetPath[128];
char LongTargetPath[LongEntryBytes + 1];
long ShortListBytes = 0;
long LongListBytes = 0;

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
    static const char* const projects[] = {"compiler", "webshop",   "kernel-tools", "photo-lab",
                                           "ledger",   "mailrelay", "tileserver",   "synth",
                                           "dotfiles", "robotarm",  "weather-app",  "chess"};
    static const char* const folders[] = {"src",     "lib",     "docs",   "tests",  "build",
                                          "include", "scripts", "assets", "vendor", "tools"};
    static const char* const leaves[] = {
        "parser",   "lexer",      "codegen",   "runtime", "utils",      "models",
        "views",    "handlers",   "fixtures",  "images",  "fonts",      "icons",
        "debug",    "release",    "cache",     "config",  "migrations", "widgets",
        "drivers",  "network",    "storage",   "common",  "platform",   "generated",
        "examples", "benchmarks", "templates", "locales", "static",     "schemas"};
    unsigned state = 12345;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    snprintf(TargetPath, sizeof TargetPath, "%s/home/ada/src/telemetry/services/%s", Base,
             TargetLeaf);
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
            length =
                snprintf(path, sizeof path, "%s/home/%s/%s/%s/%s/%s", Base, owners[next(3)],
                         areas[next(4)], projects[next(12)], folders[next(10)], leaves[next(30)]);
        }
        if (length < 40 || length > 70 || Known(path)) continue;
        const char* leaf = strrchr(path, '/') + 1;
        if (strncasecmp(leaf, TargetName, strlen(TargetName)) == 0) continue;
        if (strcasestr(leaf, ContainedName) != nullptr) continue;
        memcpy(Paths[PathCount++], path, static_cast<size_t>(length) + 1);
    }
}

// The long twin of a path of the tree: the same directories below BASE/long, under 19 folders of
// 199 bytes and one more that pads it to LongEntryBytes exactly. The last components, and so what
// the lookup matches, stay the same.
void LongTwin(const char* path, char* twin) {
    const char* rest = path + strlen(Base);  // "/home/..."
    size_t restLength = strlen(rest);
    int used = snprintf(twin, LongEntryBytes + 1, "%s/long", Base);
    for (int level = 0; level < 19; ++level) {
        twin[used++] = '/';
        memset(twin + used, 'a' + level, 199);
        used += 199;
    }
    long pad = LongEntryBytes - used - 1 - static_cast<long>(restLength);
    if (pad < 1 || pad > 255) FailPlain("cannot pad a path to 4,000 bytes:", path);
    twin[used++] = '/';
    memset(twin + used, 'p', static_cast<size_t>(pad));
    used += static_cast<int>(pad);
    memcpy(twin + used, rest, restLength + 1);
}

// A list of the paths, each line ended by `ending`, as the list file and the peers' files hold
// them; `lengthen` gives each path's long twin instead.
size_t ComposeList(char* list, size_t capacity, const char* ending, bool lengthen) {
    static char twin[LongEntryBytes + 1];
    size_t used = 0;
    for (int i = 0; i < PathCount; ++i) {
        const char* path = Paths[i];
        if (lengthen) {
            LongTwin(Paths[i], twin);
            path = twin;
        }
        int added = snprintf(list + used, capacity - used, "%s%s", path, ending);
        if (added < 0 || used + static_cast<size_t>(added) >= capacity) {
            FailPlain("the list does not fit its buffer");
        }
        used += static_cast<size_t>(added);
    }
    return used;
}

// What the pipe holds, up to `capacity` bytes; the rest is dropped, so that the pipe is empty for
// the next run.
ssize_t TakeHandOff(char* got, size_t capacity) {
    ssize_t length = read(HandOffPipe[0], got, capacity);
    char rest[4096];
    while (read(HandOffPipe[0], rest, sizeof rest) > 0) {
    }
    return length;
}

// The pipe as the shell function's command substitution starts: empty.
void EmptyHandOff() {
    char rest[4096];
    TakeHandOff(rest, sizeof rest);
}

char ShortList[ListEntries * 130];
char LongList[ListEntries * (LongEntryBytes + 2) + 1];
// The lines of the 100,000-line list past the short list's: directories that need not exist, as
// no lookup reads them.
constexpr size_t HugeTailLineBytes = 64;
char HugeList[sizeof ShortList + (HugeListLines - ListEntries) * HugeTailLineBytes];
long HugeListBytes = 0;

size_t ComposeHugeList() {
    memcpy(HugeList, ShortList, static_cast<size_t>(ShortListBytes));
    size_t used = static_cast<size_t>(ShortListBytes);
    for (int i = ListEntries; i < HugeListLines; ++i) {
        int added = snprintf(HugeList + used, sizeof HugeList - used, "%s/home/ada/archive/%d\r\n",
                             Base, 100000 + i);
        if (added < 0 || used + static_cast<size_t>(added) >= sizeof HugeList) {
            FailPlain("the 100,000-line list does not fit its buffer");
        }
        used += static_cast<size_t>(added);
    }
    return used;
}

void BuildFixture(const char* tmp) {
    if (strlen(tmp) > 30) {
        FailPlain("the temporary directory's name is too long for paths of 40 to 70 bytes:", tmp);
    }
    const char* made = bench::MakeFixture(tmp, "jxbench");
    memcpy(Base, made, strlen(made) + 1);  // no longer than tmp, of at most 30 bytes, and 15 more
    PlanTree();
    static char twin[LongEntryBytes + 1];
    for (int i = 0; i < PathCount; ++i) {
        bench::MakePath(Paths[i]);
        LongTwin(Paths[i], twin);
        bench::MakePath(twin);
    }
    LongTwin(TargetPath, LongTargetPath);
    ShortListBytes = static_cast<long>(ComposeList(ShortList, sizeof ShortList, "\r\n", false));
    LongListBytes = static_cast<long>(ComposeList(LongList, sizeof LongList, "\r\n", true));
    HugeListBytes = static_cast<long>(ComposeHugeList());
}

// A copy of jx in BASE/FOLDER, with the list beside it; gives the copy's path.
const char* InstallJx(const char* jx, const char* folder, const char* list, size_t length) {
    static char copies[6][128];
    static int count = 0;
    if (count == 6) FailPlain("too many copies of jx");
    char* copy = copies[count++];
    char directory[96], listFile[128];
    snprintf(directory, sizeof directory, "%s/%s", Base, folder);
    bench::MakePath(directory);
    snprintf(copy, sizeof copies[0], "%s/jx", directory);
    snprintf(listFile, sizeof listFile, "%s/jx.dat", directory);
    bench::CopyFile(jx, copy, 0755);
    bench::WriteText(listFile, list, length);
    return copy;
}

// --- Runs and their checks ---------------------------------------------------------------------

// jx must end with status 0 and leave exactly its status and the target followed by "/." on the
// pipe.
bool JxChangedTo(const char* target, int status) {
    if (!bench::ExitedZero(status)) return false;
    static char got[LongEntryBytes + 16], want[LongEntryBytes + 16];
    ssize_t length = TakeHandOff(got, sizeof got);
    int wanted = snprintf(want, sizeof want, "=0;%s/.", target);
    return length == wanted && memcmp(got, want, static_cast<size_t>(wanted)) == 0;
}

bool RanRight(int index, int status) {
    return HandsOver[index] ? JxChangedTo(HandsOver[index], status) : bench::ExitedZero(status);
}

int NullHandle = -1;

// One run from this process with its output kept in `capture`: to build the peers' databases, to
// check their answers, and to show what a program said when it went wrong.
int RunCaptured(Program& program, char* capture, size_t capacity) {
    char name[128];
    snprintf(name, sizeof name, "%s/capture", Base);
    int fd = open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot create", name);
    Outcome outcome = SpawnOnce(program, NullHandle, fd, fd);
    ssize_t got = pread(fd, capture, capacity - 1, 0);
    capture[got > 0 ? got : 0] = '\0';
    close(fd);
    return outcome.status;
}

// --- Peers -------------------------------------------------------------------------------------

// Each peer is given the same 255 directories in its own kind of database and must find the
// target in one checked run before it is timed. Timed runs check only its exit status. Each
// gives its index, or -1 when it is not installed or did not answer right.

int AddZoxide(const char* const* env) {
    static const char* const names[] = {"zoxide", nullptr};
    char path[256];
    if (!bench::FindProgram(names, path, sizeof path)) return -1;
    char data[128], dataSetting[160];
    snprintf(data, sizeof data, "%s/zoxide", Base);
    bench::MakePath(data);
    snprintf(dataSetting, sizeof dataSetting, "_ZO_DATA_DIR=%s", data);
    const char* zenv[] = {env[0], env[1], dataSetting, nullptr};
    char said[512];
    for (int i = 0; i < PathCount; ++i) {
        static Program add;
        const char* args[] = {"zoxide", "add", Paths[i], nullptr};
        Describe(add, path, args, zenv);
        if (!bench::ExitedZero(RunCaptured(add, said, sizeof said))) {
            fprintf(stderr, "lookup_bench: zoxide add failed, zoxide left out: %s\n", said);
            return -1;
        }
    }
    char label[48];
    snprintf(label, sizeof label, "zoxide query %s", TargetName);
    const char* args[] = {"zoxide", "query", TargetName, nullptr};
    int index = AddProgram(label, path, args, zenv, nullptr);
    size_t want = strlen(TargetPath);
    if (!bench::ExitedZero(RunCaptured(Programs[index], said, sizeof said)) ||
        strncmp(said, TargetPath, want) != 0 || said[want] != '\n') {
        fprintf(stderr, "lookup_bench: zoxide gave a wrong answer, left out: %s\n", said);
        --ProgramCount;
        return -1;
    }
    return index;
}

int AddWcd(const char* const* env) {
    // Debian installs the program as wcd.exec and leaves "wcd" to a shell function.
    static const char* const names[] = {"wcd.exec", "wcd", nullptr};
    char path[256];
    if (!bench::FindProgram(names, path, sizeof path)) return -1;
    char tree[128], goDirectory[128], goFile[160], home[160];
    snprintf(tree, sizeof tree, "%s/treedata.wcd", Base);
    snprintf(goDirectory, sizeof goDirectory, "%s/wcdgo", Base);
    snprintf(goFile, sizeof goFile, "%s/wcd.go", goDirectory);
    snprintf(home, sizeof home, "WCDHOME=%s", goDirectory);
    bench::MakePath(goDirectory);
    static char list[ListEntries * 130];
    bench::WriteText(tree, list, ComposeList(list, sizeof list, "\n", false));
    const char* wenv[] = {env[0], env[1], home, nullptr};
    char label[48];
    snprintf(label, sizeof label, "wcd -j %s", TargetName);
    // wcd hands the change to the shell in a script, written where -G says.
    const char* args[] = {"wcd", "-j", "-f", tree, "-G", goDirectory, TargetName, nullptr};
    int index = AddProgram(label, path, args, wenv, nullptr);
    char said[512], script[512], want[256];
    int status = RunCaptured(Programs[index], said, sizeof said);
    int fd = open(goFile, O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, script, sizeof script - 1) : -1;
    if (fd >= 0) close(fd);
    script[got > 0 ? got : 0] = '\0';
    snprintf(want, sizeof want, "cd %s\n", TargetPath);
    if (!bench::ExitedZero(status) || strstr(script, want) == nullptr) {
        fprintf(stderr, "lookup_bench: wcd gave a wrong answer, left out: %s\n", said);
        --ProgramCount;
        return -1;
    }
    return index;
}

// --- Peak memory at exit -----------------------------------------------------------------------

// The peak resident size of the program's own image: it is held by ptrace at its exit, while its
// memory still exists, and VmHWM is read. Unlike ru_maxrss this leaves out whatever the spawning
// process had, since the count starts anew at exec. -1 when the run went wrong or ptrace is not
// allowed here.
long OwnPeakKiB(int index) {
    Vectors vectors = VectorsOf(Programs[index]);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(NullHandle, fd);
        dup2(HandOffPipe[1], 3);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        if (Programs[index].directory[0] != '\0' && chdir(Programs[index].directory) != 0) {
            _exit(126);
        }
        execve(Programs[index].path, vectors.argv, vectors.envp);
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
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            signal = 0;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            peak = PeakKiB(pid);
            signal = 0;
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    return RanRight(index, status) ? peak : -1;
}

// The median of `runs` readings of OwnPeakKiB; -1 when any run went wrong.
long MedianOwnPeakKiB(int index, int runs) {
    uint32_t readings[16], scratch[16];
    if (runs > 16) runs = 16;
    for (int r = 0; r < runs; ++r) {
        if (HandsOver[index]) EmptyHandOff();
        long peak = OwnPeakKiB(index);
        if (peak < 0) return -1;
        readings[r] = static_cast<uint32_t>(peak);
    }
    return static_cast<long>(bench::Percentile(readings, runs, 50, scratch));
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
uint32_t Scratch[MaxRounds];

uint32_t Clamp(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

void Record(Samples& samples, const Outcome& outcome) {
    int s = samples.count++;
    samples.wallNs[s] = Clamp(outcome.wallNs);
    samples.cpuNs[s] = Clamp(outcome.cpuNs);
    samples.rssKiB[s] = Clamp(static_cast<uint64_t>(outcome.rssKiB));
    samples.minorFaults[s] = Clamp(static_cast<uint64_t>(outcome.minorFaults));
}

double Percentile(const uint32_t* values, int count, int percent) {
    return bench::Percentile(values, count, percent, Scratch);
}

// The figures of one program: medians of the timed rounds and its VmHWM at exit.
struct Figures {
    double wallUs = 0;  // 0 when the program had no successful run
    double rssKiB = 0;
    double faults = 0;
    long ownKiB = -1;
};
Figures Measured[MaxPrograms];

void PrintSamples() {
    printf("%-36s %8s %8s %8s %8s   %7s %7s %7s   %6s %7s\n", "program", "wall p10", "wall p50",
           "wall p90", "cpu p50", "rss p10", "rss p50", "rss p90", "minflt", "VmHWM");
    printf("%-36s %8s %8s %8s %8s   %7s %7s %7s   %6s %7s\n", "", "us", "us", "us", "us", "KiB",
           "KiB", "KiB", "p50", "KiB");
    for (int p = 0; p < ProgramCount; ++p) {
        Samples& taken = Taken[p];
        int n = taken.count;
        if (n == 0) {
            printf("%-36s no successful run\n", Programs[p].label);
            continue;
        }
        Figures& figures = Measured[p];
        figures.wallUs = Percentile(taken.wallNs, n, 50) / 1000.0;
        figures.rssKiB = Percentile(taken.rssKiB, n, 50);
        figures.faults = Percentile(taken.minorFaults, n, 50);
        printf("%-36s %8.1f %8.1f %8.1f %8.1f   %7.0f %7.0f %7.0f   %6.0f %7ld\n",
               Programs[p].label, Percentile(taken.wallNs, n, 10) / 1000.0, figures.wallUs,
               Percentile(taken.wallNs, n, 90) / 1000.0, Percentile(taken.cpuNs, n, 50) / 1000.0,
               Percentile(taken.rssKiB, n, 10), figures.rssKiB, Percentile(taken.rssKiB, n, 90),
               figures.faults, figures.ownKiB);
    }
}

// --- Figures and rows --------------------------------------------------------------------------

enum Build { Musl, Glibc, Builds };
const char* const BuildNames[Builds] = {"musl", "glibc"};

// The figures' programs, -1 where there is none.
struct Roles {
    int lookup[Builds] = {-1, -1};
    int longLookup[Builds] = {-1, -1};
    int hugeLookup[Builds] = {-1, -1};
    // The narrowing forms, and the plain lookup run from the directory "./" starts from.
    int pieces[Builds] = {-1, -1};
    int below[Builds] = {-1, -1};
    int plainThere[Builds] = {-1, -1};
    int secondLook[Builds] = {-1, -1};
    int empty[Builds] = {-1, -1};
    int floor = -1;
    // bench/readall on the short and the long list, reading, mapping, and reading with every byte
    // looked at.
    int readShort = -1, readLong = -1, mapShort = -1, mapLong = -1, scanShort = -1, scanLong = -1;
    // bench/readall making the one-candidate lookup's system calls on the short list, and no more.
    int calls = -1;
    int trueProgram = -1;
    int peers[2] = {-1, -1};
};

// a ÷ b of two programs' median wall times; 0 when either is missing.
double WallRatio(int a, int b) {
    if (a < 0 || b < 0 || Measured[a].wallUs <= 0 || Measured[b].wallUs <= 0) return 0;
    return Measured[a].wallUs / Measured[b].wallUs;
}

void FormatRatio(char* cell, size_t size, double ratio) {
    if (ratio > 0) {
        snprintf(cell, size, "%.2f", ratio);
    } else {
        snprintf(cell, size, "-");
    }
}

void FormatWall(char* cell, size_t size, int program) {
    double us = program >= 0 ? Measured[program].wallUs : 0;
    if (us <= 0) {
        snprintf(cell, size, "-");
    } else if (us >= 1000) {
        snprintf(cell, size, "%.2f ms", us / 1000);
    } else {
        snprintf(cell, size, "%.0f us", us);
    }
}

// The build the targets are judged on: musl when it was measured.
Build Shipped(const Roles& roles) { return roles.lookup[Musl] >= 0 ? Musl : Glibc; }

// A row of two wall-time ratios, one per build, each of its program over its baseline, with
// the medians behind them; the verdict is the shipped build's against `target` (none when 0).
void RatioRow(FILE* rows, const char* figure, const int* programs, const int* baselines,
              double target, const char* baselineName, Build shipped) {
    char cells[Builds][16], medians[256], targetCell[16];
    double ratios[Builds];
    // A program both builds share is shown once, without a build's name.
    bool shared = programs[Musl] == programs[Glibc] && baselines[Musl] == baselines[Glibc];
    int used = 0;
    for (int b = 0; b < Builds; ++b) {
        ratios[b] = WallRatio(programs[b], baselines[b]);
        FormatRatio(cells[b], sizeof cells[b], ratios[b]);
        char wall[24], base[24];
        FormatWall(wall, sizeof wall, programs[b]);
        FormatWall(base, sizeof base, baselines[b]);
        if (ratios[b] > 0 && !(shared && b > 0)) {
            used += snprintf(medians + used, sizeof medians - static_cast<size_t>(used),
                             "%s%s%s%s / %s %s", used ? "; " : "", shared ? "" : BuildNames[b],
                             shared ? "" : " ", wall, baselineName, base);
        }
    }
    if (used == 0) snprintf(medians, sizeof medians, "-");
    const char* result = "-";
    if (target > 0) {
        snprintf(targetCell, sizeof targetCell, "<= %.2f", target);
        result = bench::Verdict(ratios[shipped] > 0 && ratios[shipped] <= target);
    } else {
        snprintf(targetCell, sizeof targetCell, "-");
    }
    bench::Row(rows, figure, cells[Musl], cells[Glibc], targetCell, result, medians);
}

// The short lookup of build `b` plus `over` against it plus `under`; 0 where it is missing.
double ShortLookupPlus(const Roles& roles, int b, double over, double under) {
    int p = roles.lookup[b];
    double us = p >= 0 ? Measured[p].wallUs : 0;
    return us > 0 ? (us + over) / (us + under) : 0;
}

// The long list's lookup of build `b` against the short lookup plus `more`; 0 where either is
// missing.
double LongLookupOver(const Roles& roles, int b, double more) {
    int p = roles.lookup[b], q = roles.longLookup[b];
    double floor = p >= 0 ? Measured[p].wallUs + more : 0;
    return q >= 0 && floor > 0 ? Measured[q].wallUs / floor : 0;
}

// The least the 4,000-byte list's figure can be: the short lookup plus what getting the long
// list's bytes costs more than the short one's, read or mapped, whichever is cheaper, with none
// of them looked at.
void LongListFloorRow(FILE* rows, const Roles& roles) {
    if (roles.readShort < 0 || roles.readLong < 0 || roles.mapShort < 0 || roles.mapLong < 0) {
        return;
    }
    double read = Measured[roles.readLong].wallUs - Measured[roles.readShort].wallUs;
    double mapped = Measured[roles.mapLong].wallUs - Measured[roles.mapShort].wallUs;
    double more = read < mapped ? read : mapped;
    char cells[Builds][16], medians[160];
    for (int b = 0; b < Builds; ++b)
        FormatRatio(cells[b], sizeof cells[b], ShortLookupPlus(roles, b, more, 0));
    snprintf(medians, sizeof medians, "the 1 MB more: read %.0f us, mapped %.0f us (bench/readall)",
             read, mapped);
    bench::Row(rows, "  its floor: the bytes got, none looked at", cells[Musl], cells[Glibc], "-",
               "-", medians);
    // The long list's lookup against that floor itself.
    double ratios[Builds] = {0, 0};
    for (int b = 0; b < Builds; ++b) {
        ratios[b] = LongLookupOver(roles, b, more);
        FormatRatio(cells[b], sizeof cells[b], ratios[b]);
    }
    double shipped = ratios[Shipped(roles)];
    char target[16];
    snprintf(target, sizeof target, "<= %.2f", LongListFloorTarget);
    bench::Row(rows, "  the 4,000-byte entries vs that floor", cells[Musl], cells[Glibc], target,
               bench::Verdict(shipped > 0 && shipped <= LongListFloorTarget), "-");
    if (roles.scanShort < 0 || roles.scanLong < 0) return;
    // What finding the lines' ends costs at least: every byte looked at once, as any may end one.
    double scanned = Measured[roles.scanLong].wallUs - Measured[roles.scanShort].wallUs;
    for (int b = 0; b < Builds; ++b)
        FormatRatio(cells[b], sizeof cells[b], ShortLookupPlus(roles, b, scanned, more));
    snprintf(medians, sizeof medians, "the 1 MB more: read and looked at %.0f us", scanned);
    // That floor against the one above: the least the figure above can be for a reader that finds
    // the lines' ends.
    bench::Row(rows, "  every byte looked at once: that floor vs the one above", cells[Musl],
               cells[Glibc], "-", "-", medians);
    for (int b = 0; b < Builds; ++b)
        FormatRatio(cells[b], sizeof cells[b], LongLookupOver(roles, b, scanned));
    bench::Row(rows, "  the 4,000-byte entries vs the floor looked at", cells[Musl], cells[Glibc],
               "-", "-", "-");
}

void WriteRows(FILE* rows, const Roles& roles, int wrong) {
    Build shipped = Shipped(roles);
    int trueBoth[Builds] = {roles.trueProgram, roles.trueProgram};
    RatioRow(rows, "one-candidate lookup vs /bin/true", roles.lookup, trueBoth, WallRatioTarget,
             "/bin/true", shipped);
    RatioRow(rows, "  vs the empty static binary", roles.lookup, roles.empty, FloorRatioTarget,
             "empty", shipped);
    // What the lookup's system calls cost on their own, with one page of buffer and no matching:
    // the least a lookup that makes them can cost, against the same empty binary.
    int callsBoth[Builds] = {roles.calls, roles.calls};
    if (roles.calls >= 0) {
        RatioRow(rows, "  its floor: the same system calls, nothing else", callsBoth, roles.empty,
                 0, "empty", shipped);
    }

    char peaks[Builds][24], medians[256];
    for (int b = 0; b < Builds; ++b) {
        int p = roles.lookup[b];
        if (p >= 0 && Measured[p].ownKiB > 0) {
            snprintf(peaks[b], sizeof peaks[b], "%ld KiB", Measured[p].ownKiB);
        } else {
            snprintf(peaks[b], sizeof peaks[b], "-");
        }
    }
    int shippedLookup = roles.lookup[shipped];
    long shippedPeak = shippedLookup >= 0 ? Measured[shippedLookup].ownKiB : -1;
    snprintf(medians, sizeof medians,
             "/bin/true %ld KiB; ru_maxrss (a batched count) %.0f / %.0f KiB",
             Measured[roles.trueProgram].ownKiB,
             roles.lookup[Musl] >= 0 ? Measured[roles.lookup[Musl]].rssKiB : 0.0,
             roles.lookup[Glibc] >= 0 ? Measured[roles.lookup[Glibc]].rssKiB : 0.0);
    char peakTarget[24];
    snprintf(peakTarget, sizeof peakTarget, "<= %ld KiB", PeakTargetKiB);
    bench::Row(rows, "  its peak RSS, VmHWM at exit", peaks[Musl], peaks[Glibc], peakTarget,
               bench::Verdict(shippedPeak > 0 && shippedPeak <= PeakTargetKiB), medians);

    RatioRow(rows, "255 x 4,000-byte entries vs 255 short entries", roles.longLookup, roles.lookup,
             LongListRatioTarget, "short", shipped);
    LongListFloorRow(rows, roles);
    RatioRow(rows, "100,000-line list vs its first 255 lines alone", roles.hugeLookup, roles.lookup,
             HugeListRatioTarget, "255 lines", shipped);

    RatioRow(rows, "pieces (services/quarkbr) vs one piece (quarkbr)", roles.pieces, roles.lookup,
             NarrowedRatioTarget, "one piece", shipped);
    RatioRow(rows, "./quarkbr vs quarkbr, from a directory above", roles.below, roles.plainThere,
             NarrowedRatioTarget, "quarkbr", shipped);
    RatioRow(rows, "second look (rkbridg) vs one piece (quarkbr)", roles.secondLook, roles.lookup,
             SecondLookRatioTarget, "one piece", shipped);

    int floorBoth[Builds] = {roles.floor, roles.floor};
    RatioRow(rows, "floor: empty static binary vs /bin/true", roles.empty, trueBoth, 0, "/bin/true",
             shipped);
    RatioRow(rows, "  one with no C library (exit call only)", floorBoth, trueBoth, 0, "/bin/true",
             shipped);

    for (int peer : roles.peers) {
        if (peer < 0) continue;
        char figure[80];
        snprintf(figure, sizeof figure, "one-candidate lookup vs %s", Programs[peer].label);
        int peerBoth[Builds] = {peer, peer};
        const char* name = peer == roles.peers[0] ? "zoxide" : "wcd";
        RatioRow(rows, figure, roles.lookup, peerBoth, 0, name, shipped);
    }
    if (wrong > 0) {
        char count[16];
        snprintf(count, sizeof count, "%d", wrong);
        bench::Row(rows, "lookup runs with a wrong outcome", count, "-", "0", "FAIL", "-");
    }
}

void PrintFigures(const Roles& roles) {
    printf(
        "\nlists: %d entries; short %ld bytes, long %ld bytes, %d lines %ld bytes; target line %d: "
        "%s\n",
        PathCount, ShortListBytes, LongListBytes, HugeListLines, HugeListBytes, TargetIndex,
        TargetPath);
    for (int b = 0; b < Builds; ++b) {
        int p = roles.lookup[b], l = roles.longLookup[b];
        if (p < 0) continue;
        printf(
            "%-5s lookup / /bin/true %.2f (target <= %.2f); VmHWM %ld KiB (target <= %ld KiB); "
            "4,000-byte list / short %.2f, page faults %.0f / %.0f\n",
            BuildNames[b], WallRatio(p, roles.trueProgram), WallRatioTarget, Measured[p].ownKiB,
            PeakTargetKiB, WallRatio(l, p), l >= 0 ? Measured[l].faults : 0.0, Measured[p].faults);
    }
    printf("(the targets are the %s build's; ru_maxrss is a batched count, VmHWM the exact one)\n",
           BuildNames[Shipped(roles)]);
}

// The narrowing forms for the jx of build `b` on the short list, `shortJx`.
void AddNarrowingForms(Roles& roles, int b, const char* shortJx, const char* const* env,
                       const char* const* hereEnv, const char* here) {
    char label[48];
    const char* piecesArgs[] = {"jx", PiecesName, nullptr};
    snprintf(label, sizeof label, "jx %s (%s)", PiecesName, BuildNames[b]);
    roles.pieces[b] = AddProgram(label, shortJx, piecesArgs, env, TargetPath);
    const char* secondLookArgs[] = {"jx", ContainedName, nullptr};
    snprintf(label, sizeof label, "jx %s (%s)", ContainedName, BuildNames[b]);
    roles.secondLook[b] = AddProgram(label, shortJx, secondLookArgs, env, TargetPath);
    const char* plainArgs[] = {"jx", TargetName, nullptr};
    snprintf(label, sizeof label, "jx %s (%s, from %s)", TargetName, BuildNames[b], HereFolder);
    roles.plainThere[b] = AddProgram(label, shortJx, plainArgs, hereEnv, TargetPath);
    const char* belowArgs[] = {"jx", BelowName, nullptr};
    snprintf(label, sizeof label, "jx %s (%s, from %s)", BelowName, BuildNames[b], HereFolder);
    roles.below[b] = AddProgram(label, shortJx, belowArgs, hereEnv, TargetPath);
    snprintf(Programs[roles.plainThere[b]].directory, sizeof Programs[0].directory, "%s", here);
    snprintf(Programs[roles.below[b]].directory, sizeof Programs[0].directory, "%s", here);
}

[[noreturn]] void Usage() {
    fprintf(
        stderr,
        "usage: lookup_bench [--musl JX] [--glibc JX] [--floor PROGRAM] [--empty-musl PROGRAM]\n"
        "                    [--empty-glibc PROGRAM] [--read-floor PROGRAM] [--rounds 1..%d] [--warmup N]\n"
        "                    [--tmp DIR] [--rows FILE] [--keep]\n",
        MaxRounds);
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramName = "lookup_bench";
    // First, while this process is still small: the launcher's memory is what every child starts
    // with. It hands every run the hand-off pipe.
    if (pipe2(HandOffPipe, O_CLOEXEC) != 0 || fcntl(HandOffPipe[0], F_SETFL, O_NONBLOCK) != 0) {
        Fail("cannot make the hand-off pipe");
    }
    StartLauncher();

    int rounds = 1000, warmup = 100;
    bench::CommonArguments common;
    const char* jx[Builds] = {nullptr, nullptr};
    const char* empty[Builds] = {nullptr, nullptr};
    const char* floor = nullptr;
    const char* readFloor = nullptr;
    for (int i = 1; i < argc; ++i) {
        bool more = i + 1 < argc;
        if (bench::TakeCommonArgument(argc, argv, i, common)) continue;
        if (!more) Usage();
        if (strcmp(argv[i], "--rounds") == 0) {
            rounds = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--warmup") == 0) {
            warmup = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--musl") == 0) {
            jx[Musl] = argv[++i];
        } else if (strcmp(argv[i], "--glibc") == 0) {
            jx[Glibc] = argv[++i];
        } else if (strcmp(argv[i], "--empty-musl") == 0) {
            empty[Musl] = argv[++i];
        } else if (strcmp(argv[i], "--empty-glibc") == 0) {
            empty[Glibc] = argv[++i];
        } else if (strcmp(argv[i], "--floor") == 0) {
            floor = argv[++i];
        } else if (strcmp(argv[i], "--read-floor") == 0) {
            readFloor = argv[++i];
        } else {
            Usage();
        }
    }
    if ((jx[Musl] == nullptr && jx[Glibc] == nullptr) || rounds < 1 || rounds > MaxRounds ||
        warmup < 0) {
        Usage();
    }
    // The launcher runs everything from "/".
    const char** given[] = {&jx[Musl], &jx[Glibc], &empty[Musl], &empty[Glibc], &floor, &readFloor};
    static char absolute[6][PATH_MAX];
    for (int g = 0; g < 6; ++g) {
        const char* program = *given[g];
        if (program == nullptr) continue;
        if (!bench::Executable(program) || realpath(program, absolute[g]) == nullptr) {
            Fail("cannot run", program);
        }
        *given[g] = absolute[g];
    }

    BuildFixture(bench::TemporaryDirectory(common));
    // The lists (5 MB of them) reach the disk now, not while runs are timed.
    sync();
    NullHandle = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (NullHandle < 0) Fail("cannot open /dev/null");

    // Every program gets the same small environment, jx's hand-off descriptor included.
    char home[96];
    snprintf(home, sizeof home, "HOME=%s", Base);
    const char* handOff = "JX_CHDIR_FD=3";
    const char* env[] = {"PATH=/usr/bin:/bin", home, handOff, nullptr};
    // "./" runs from a directory above the target, named by $PWD as a shell names it.
    char here[96], pwd[112];
    snprintf(here, sizeof here, "%s%s", Base, HereFolder);
    snprintf(pwd, sizeof pwd, "PWD=%s", here);
    const char* hereEnv[] = {"PATH=/usr/bin:/bin", home, handOff, pwd, nullptr};

    Roles roles;
    const char* jxArgs[] = {"jx", TargetName, nullptr};
    for (int b = 0; b < Builds; ++b) {
        if (jx[b] == nullptr) continue;
        char folder[32], label[48];
        snprintf(folder, sizeof folder, "%s", BuildNames[b]);
        snprintf(label, sizeof label, "jx %s (%s)", TargetName, BuildNames[b]);
        const char* shortJx =
            InstallJx(jx[b], folder, ShortList, static_cast<size_t>(ShortListBytes));
        roles.lookup[b] = AddProgram(label, shortJx, jxArgs, env, TargetPath);
        AddNarrowingForms(roles, b, shortJx, env, hereEnv, here);
        snprintf(folder, sizeof folder, "%s-long", BuildNames[b]);
        snprintf(label, sizeof label, "jx %s (%s, 4,000-byte list)", TargetName, BuildNames[b]);
        roles.longLookup[b] = AddProgram(
            label, InstallJx(jx[b], folder, LongList, static_cast<size_t>(LongListBytes)), jxArgs,
            env, LongTargetPath);
        snprintf(folder, sizeof folder, "%s-huge", BuildNames[b]);
        snprintf(label, sizeof label, "jx %s (%s, 100,000-line list)", TargetName, BuildNames[b]);
        roles.hugeLookup[b] = AddProgram(
            label, InstallJx(jx[b], folder, HugeList, static_cast<size_t>(HugeListBytes)), jxArgs,
            env, TargetPath);
    }
    const char* trueArgs[] = {"true", nullptr};
    roles.trueProgram = AddProgram("/bin/true", "/bin/true", trueArgs, env, nullptr);
    const char* emptyArgs[] = {"empty", nullptr};
    for (int b = 0; b < Builds; ++b) {
        if (empty[b] == nullptr) continue;
        char label[48];
        snprintf(label, sizeof label, "empty static main (%s)", BuildNames[b]);
        roles.empty[b] = AddProgram(label, empty[b], emptyArgs, env, nullptr);
    }
    if (floor != nullptr) {
        roles.floor = AddProgram("exit call only (no C library)", floor, emptyArgs, env, nullptr);
    }
    if (readFloor != nullptr) {
        static char shortCopy[128], longCopy[128];
        char directory[96];
        snprintf(directory, sizeof directory, "%s/readall", Base);
        bench::MakePath(directory);
        snprintf(shortCopy, sizeof shortCopy, "%s/short.dat", directory);
        snprintf(longCopy, sizeof longCopy, "%s/long.dat", directory);
        bench::WriteText(shortCopy, ShortList, static_cast<size_t>(ShortListBytes));
        bench::WriteText(longCopy, LongList, static_cast<size_t>(LongListBytes));
        const char* readShortArgs[] = {"readall", shortCopy, nullptr};
        const char* readLongArgs[] = {"readall", longCopy, nullptr};
        const char* mapShortArgs[] = {"readall", "--map", shortCopy, nullptr};
        const char* mapLongArgs[] = {"readall", "--map", longCopy, nullptr};
        roles.readShort = AddProgram("read the short list", readFloor, readShortArgs, env, nullptr);
        roles.readLong =
            AddProgram("read the 4,000-byte list", readFloor, readLongArgs, env, nullptr);
        roles.mapShort = AddProgram("map the short list", readFloor, mapShortArgs, env, nullptr);
        roles.mapLong = AddProgram("map the 4,000-byte list", readFloor, mapLongArgs, env, nullptr);
        const char* scanShortArgs[] = {"readall", "--scan", shortCopy, nullptr};
        const char* scanLongArgs[] = {"readall", "--scan", longCopy, nullptr};
        roles.scanShort = AddProgram("read the short list, every byte looked at", readFloor,
                                     scanShortArgs, env, nullptr);
        roles.scanLong = AddProgram("read the 4,000-byte list, every byte looked at", readFloor,
                                    scanLongArgs, env, nullptr);
        // Its own path comes first, as the lookup checks its own.
        const char* callsArgs[] = {readFloor, "--calls", shortCopy, TargetPath, nullptr};
        roles.calls =
            AddProgram("the lookup's system calls alone", readFloor, callsArgs, env, TargetPath);
        sync();
    }

    // One checked run of each before any is timed.
    for (int p = 0; p < ProgramCount; ++p) {
        char said[1024];
        if (HandsOver[p]) EmptyHandOff();
        if (!RanRight(p, RunCaptured(Programs[p], said, sizeof said))) {
            fprintf(stderr, "lookup_bench: %s did not run right%s%s; it said: %s\n",
                    Programs[p].label, HandsOver[p] ? ", or did not change to " : "",
                    HandsOver[p] ? HandsOver[p] : "", said);
            return 1;
        }
    }
    roles.peers[0] = AddZoxide(env);
    roles.peers[1] = AddWcd(env);
    for (int p = 0; p < ProgramCount; ++p) DefineInLauncher(p);

    // The programs take turns, so that a change in the machine's speed affects them all alike,
    // and each round takes them in a new order, shuffled: a run costs more or less by what ran
    // just before it (the first run after the slowest peer came out some tens of microseconds
    // faster, and the run after the 4,000-byte list's some tens slower), and a fixed order, even
    // started one program further on each round, gave every program the same neighbours in
    // every round. The shuffle's seed is fixed, so that two runs take the same orders.
    int wrong = 0;
    uint64_t shuffle = 0x9e3779b97f4a7c15u;
    int order[MaxPrograms];
    for (int p = 0; p < ProgramCount; ++p) order[p] = p;
    for (int round = -warmup; round < rounds; ++round) {
        for (int i = ProgramCount - 1; i > 0; --i) {
            shuffle ^= shuffle << 13;
            shuffle ^= shuffle >> 7;
            shuffle ^= shuffle << 17;
            int j = static_cast<int>(shuffle % static_cast<uint64_t>(i + 1));
            int swapped = order[i];
            order[i] = order[j];
            order[j] = swapped;
        }
        for (int turn = 0; turn < ProgramCount; ++turn) {
            int p = order[turn];
            if (HandsOver[p]) EmptyHandOff();
            Outcome outcome = LaunchQuietly(p);
            if (!RanRight(p, outcome.status)) {
                if (wrong++ < 5) {
                    fprintf(stderr, "lookup_bench: wrong outcome from %s\n", Programs[p].label);
                }
                continue;
            }
            if (round >= 0) Record(Taken[p], outcome);
        }
    }
    long launcherPeakKiB = PeakKiB(LauncherId);
    StopLauncher();
    for (int p = 0; p < ProgramCount; ++p) Measured[p].ownKiB = MedianOwnPeakKiB(p, 11);

    printf(
        "lookup: %d rounds after %d warm-up; peak RSS p10..p90 is ru_maxrss from wait4, VmHWM the median of 11 "
        "runs held at exit by ptrace (-1: not measured)\n",
        rounds, warmup);
    PrintSamples();
    PrintFigures(roles);
    printf("(the launcher of the timed runs peaked at %ld KiB)\n", launcherPeakKiB);
    if (roles.peers[0] < 0 && roles.peers[1] < 0) {
        printf("peers: neither zoxide nor wcd is installed\n");
    }
    if (wrong > 0) printf("wrong outcomes: %d\n", wrong);

    FILE* rows = bench::OpenRows(common);
    if (rows != nullptr) {
        WriteRows(rows, roles, wrong);
        fclose(rows);
    }
    return wrong > 0 ? 1 : 0;
}

// What the benchmark programs share: failing with a reason, whole reads and writes, files and
// directories of the fixture, the private temporary directory removed at exit, the arguments
// every benchmark takes, and timed runs of a program.
//
// Everything works in caller-given buffers and never allocates: lookup_bench measures the
// memory of the programs it starts, and it keeps its own small.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace bench {

// The program's name in messages, set by main.
inline const char* ProgramName = "bench";

// Stops the benchmark; the system's reason is added when errno holds one.
[[noreturn]] inline void Fail(const char* what, const char* detail = "") {
    int error = errno;
    fprintf(stderr, "%s: %s%s%s%s%s\n", ProgramName, what, detail[0] ? " " : "", detail,
            error ? ": " : "", error ? strerror(error) : "");
    exit(1);
}

// A failure with no system error behind it.
[[noreturn]] inline void FailPlain(const char* what, const char* detail = "") {
    errno = 0;
    Fail(what, detail);
}

inline bool ReadFully(int fd, void* data, size_t size) {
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

inline bool WriteFully(int fd, const void* data, size_t size) {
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

// --- Files and directories ---------------------------------------------------------------------

// Makes the directory and every missing one above it.
inline void MakePath(const char* path) {
    static char partial[PATH_MAX];
    if (snprintf(partial, sizeof partial, "%s", path) >= static_cast<int>(sizeof partial)) {
        FailPlain("path too long:", path);
    }
    for (char* p = partial + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (mkdir(partial, 0755) != 0 && errno != EEXIST) Fail("cannot create", partial);
        *p = '/';
    }
    if (mkdir(partial, 0755) != 0 && errno != EEXIST) Fail("cannot create", partial);
}

inline void WriteText(const char* file, const char* text, size_t length, mode_t mode = 0600) {
    int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) Fail("cannot create", file);
    if (!WriteFully(fd, text, length)) Fail("cannot write", file);
    if (close(fd) != 0) Fail("cannot write", file);
}

inline void CopyFile(const char* from, const char* to, mode_t mode) {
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

inline bool Executable(const char* path) { return access(path, X_OK) == 0; }

// The first of `names` found in the usual program directories.
inline bool FindProgram(const char* const* names, char* path, size_t capacity) {
    static const char* const directories[] = {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin"};
    for (int n = 0; names[n] != nullptr; ++n) {
        for (const char* directory : directories) {
            snprintf(path, capacity, "%s/%s", directory, names[n]);
            if (Executable(path)) return true;
        }
    }
    return false;
}

// --- The fixture: a private temporary directory ------------------------------------------------

inline char Fixture[128];
inline bool KeepFixture = false;
inline pid_t FixtureOwner = -1;

// At every exit of the process that made it, the failing ones too; children that fork from it
// and end with exit leave it alone.
inline void RemoveFixture() {
    if (getpid() != FixtureOwner || Fixture[0] == '\0') return;
    if (KeepFixture) {
        printf("fixture kept: %s\n", Fixture);
        return;
    }
    // The tree is ours alone and holds nothing but directories and small files.
    char command[160];
    snprintf(command, sizeof command, "rm -rf -- '%s'", Fixture);
    if (system(command) != 0) fprintf(stderr, "%s: could not remove %s\n", ProgramName, Fixture);
}

// Makes DIR/PREFIX.XXXXXX and gives its name; it is removed at exit unless --keep was given.
inline const char* MakeFixture(const char* directory, const char* prefix) {
    if (snprintf(Fixture, sizeof Fixture, "%s/%s.XXXXXX", directory, prefix) >=
        static_cast<int>(sizeof Fixture)) {
        FailPlain("the temporary directory's name is too long:", directory);
    }
    if (mkdtemp(Fixture) == nullptr) {
        Fixture[0] = '\0';
        Fail("cannot make a temporary directory in", directory);
    }
    FixtureOwner = getpid();
    atexit(RemoveFixture);
    return Fixture;
}

// --- Arguments ---------------------------------------------------------------------------------

// What every benchmark takes: --tmp DIR (default $TMPDIR, else /tmp), --rows FILE for bench/run's
// summary rows, --keep to leave the fixture for a closer look.
struct CommonArguments {
    const char* tmp = nullptr;
    const char* rowsFile = nullptr;
};

// Takes argv[i] (and its value) when it is one of the common arguments, moving i past it.
inline bool TakeCommonArgument(int argc, char** argv, int& i, CommonArguments& common) {
    bool more = i + 1 < argc;
    if (strcmp(argv[i], "--tmp") == 0 && more) {
        common.tmp = argv[++i];
    } else if (strcmp(argv[i], "--rows") == 0 && more) {
        common.rowsFile = argv[++i];
    } else if (strcmp(argv[i], "--keep") == 0) {
        KeepFixture = true;
    } else {
        return false;
    }
    return true;
}

inline const char* TemporaryDirectory(const CommonArguments& common) {
    if (common.tmp != nullptr) return common.tmp;
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// The summary rows for bench/run, appended; nullptr when none were asked for.
inline FILE* OpenRows(const CommonArguments& common) {
    if (common.rowsFile == nullptr) return nullptr;
    FILE* rows = fopen(common.rowsFile, "a");
    if (rows == nullptr) Fail("cannot open", common.rowsFile);
    return rows;
}

// One summary row: the figure, its value for the musl and the glibc build ("-" where there is
// none), the target, PASS, FAIL or "-", and the medians behind the figure, tab-separated.
inline void Row(FILE* rows, const char* figure, const char* musl, const char* glibc,
                const char* target, const char* result, const char* medians) {
    if (rows != nullptr) {
        fprintf(rows, "%s\t%s\t%s\t%s\t%s\t%s\n", figure, musl, glibc, target, result, medians);
    }
}

inline const char* Verdict(bool met) { return met ? "PASS" : "FAIL"; }

// --- Timed runs --------------------------------------------------------------------------------

struct Outcome {
    uint64_t wallNs;
    uint64_t cpuNs;  // user and system time
    long rssKiB;
    long minorFaults;
    int status;
};

inline uint64_t Nanoseconds(const struct timeval& time) {
    return static_cast<uint64_t>(time.tv_sec) * 1000000000u +
           static_cast<uint64_t>(time.tv_usec) * 1000u;
}

// Runs the program once, from before the spawn to after wait4, whose rusage gives the CPU time,
// the peak resident size and the page faults. `search` looks the program up in PATH.
inline Outcome SpawnTimed(const char* path, char* const* argv, char* const* envp,
                          const posix_spawn_file_actions_t* actions, bool search = false) {
    Outcome outcome{};
    struct timespec start, end;
    struct rusage usage {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    int failure = search ? posix_spawnp(&pid, path, actions, nullptr, argv, envp)
                         : posix_spawn(&pid, path, actions, nullptr, argv, envp);
    if (failure != 0) {
        errno = failure;
        Fail("cannot start", path);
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

inline bool ExitedZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

inline int CompareUnsigned(const void* a, const void* b) {
    uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : x > y;
}

// Nearest-rank percentile of `count` values, sorted in `scratch` (room for count values).
inline double Percentile(const uint32_t* values, int count, int percent, uint32_t* scratch) {
    memcpy(scratch, values, sizeof(uint32_t) * static_cast<size_t>(count));
    qsort(scratch, static_cast<size_t>(count), sizeof(uint32_t), CompareUnsigned);
    int rank = (percent * count + 99) / 100;
    if (rank < 1) rank = 1;
    return scratch[rank - 1];
}

}  // namespace bench

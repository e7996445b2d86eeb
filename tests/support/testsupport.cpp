/*
 * Gives tests a scratch directory, whole-file reads and writes, and a way to run a program under a
 * deadline. Run forks, feeds the input, gathers both outputs through poll and then reaps the
 * child. On a timeout it kills through SignalOwnProcess, which reads /proc by way of ReadFile to
 * establish that the target descends from this test or is traced by it.
 */
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/jxtest.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminating null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    // Resolved, so that paths compare equal to what the program reads as its current directory.
    char resolved[PATH_MAX];
    path_ = realpath(buffer.data(), resolved) ? resolved : buffer.data();
    // mkdtemp makes the directory with mode 0700; a program run as another user could not enter
    // it.
    chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() { RemoveTree(path_); }

namespace {

struct ProcessStat {
    char state = '?';
    pid_t parent = -1;
};

// The state and parent of `pid` as /proc tells them; state '?' when it is not there.
ProcessStat StatOf(pid_t pid) {
    ProcessStat facts;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a ')', so fields are
    // read only after the last one: "42 (a) b) S 7" gives state S and parent 7.
    size_t close = stat.rfind(')');
    long parent;
    if (close == std::string::npos ||
        sscanf(stat.c_str() + close + 1, " %c %ld", &facts.state, &parent) != 2) {
        // A fresh value, because sscanf may have filled in the state before it failed on the
        // parent.
        return ProcessStat{};
    }
    facts.parent = static_cast<pid_t>(parent);
    return facts;
}

// The process tracing `pid`, or 0.
pid_t TracerOf(pid_t pid) {
    std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("\nTracerPid:");
    // 11 is the length of "\nTracerPid:"; atol skips the tab that follows.
    return at == std::string::npos ? 0 : static_cast<pid_t>(atol(status.c_str() + at + 11));
}

}  // namespace

bool SignalOwnProcess(pid_t pid, int signal) {
    if (pid <= 0 || pid == getpid()) {
        ADD_FAILURE() << "refused to signal " << pid;
        return false;
    }
    // One that has ended has nothing left to signal.
    ProcessStat facts = StatOf(pid);
    // A zombie still has its /proc entry, so its state has to be looked at too. This case returns
    // false without failing the test.
    if (facts.state == '?' || facts.state == 'Z' || facts.state == 'X') return false;
    pid_t self = getpid();
    // A helper whose parent has ended is still the test's while the test traces it.
    if (TracerOf(pid) == self) return kill(pid, signal) == 0;
    // A chain deeper than this is not one a test builds.
    for (int depth = 0; depth < 64 && facts.parent > 1; ++depth) {
        if (facts.parent == self) return kill(pid, signal) == 0;
        facts = StatOf(facts.parent);
    }
    ADD_FAILURE() << "refused to signal " << pid << ": not a process this test started";
    return false;
}

namespace {

// Removes everything inside the open directory `fd`, level by level through descriptors, so that
// trees deeper than the system's path limit and unreadable directories go too.
void RemoveInside(int fd) {
    // closedir closes the descriptor its listing was made from, so it gets a duplicate and the
    // caller's `fd` stays open for the caller to close.
    DIR* listing = fdopendir(dup(fd));
    if (listing == nullptr) return;
    while (struct dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat status;
        // Not following links means that a link to a directory counts as a plain entry: the link
        // is unlinked and its target left alone.
        if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            // Without read, write and search permission for the owner, the directory could not be
            // opened or emptied.
            fchmodat(fd, name, 0700, 0);
            int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                RemoveInside(child);
                close(child);
            }
            unlinkat(fd, name, AT_REMOVEDIR);
        } else {
            unlinkat(fd, name, 0);
        }
    }
    closedir(listing);
}

}  // namespace

void RemoveTree(const std::string& path) {
    chmod(path.c_str(), 0700);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        RemoveInside(fd);
        close(fd);
    }
    rmdir(path.c_str());
}

void MakeDirs(const std::string& path) {
    // The search starts at 1 so that a leading slash gives no empty part. "/a/b" makes "/a", then
    // "/a/b" when no slash is left and substr takes the whole path. Parts that exist already are
    // accepted.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            ADD_FAILURE() << "mkdir " << part << ": " << strerror(errno);
        }
        if (slash == std::string::npos) break;
    }
}

void WriteFile(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << "open " << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// A file that cannot be opened reads as empty, which StatOf and TracerOf take as "no such
// process". Reading goes on until nothing more comes, not up to a size from stat, since files in
// /proc report a size of 0.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

std::string ListBytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

std::vector<std::string> ListLines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    return lines;
}

bool Exists(const std::string& path) {
    // lstat looks at the name itself, so a dangling link exists too.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int in[2], out[2], err[2];
    // Close-on-exec drops the child's spare pipe ends at exec, while the copies dup2 makes stay
    // open. If the program kept the write end of its own input, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE from its
        // first Run on.
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held these write ends, reading the outputs would never reach their end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Input first (small in every test), then both outputs until they close. A program that ends
    // without reading its input must not take the test down with SIGPIPE: the write just fails.
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) (void)!write(in[1], options.input.data(), options.input.size());
    close(in[1]);
    struct pollfd watch[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    time_t deadline = time(nullptr) + options.timeoutSeconds;
    while (open > 0) {
        // Worked out anew each round, so a program that keeps printing cannot push its deadline
        // back.
        int left = static_cast<int>(deadline - time(nullptr));
        if (left <= 0 || poll(watch, 2, left * 1000) == 0) {
            SignalOwnProcess(pid, SIGKILL);
            ADD_FAILURE() << argv[0] << " did not finish within " << options.timeoutSeconds << " s";
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watch[i].fd < 0 || !(watch[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[65536];
            ssize_t got = read(watch[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(watch[i].fd);
                // poll skips negative descriptors, and the cleanup after the loop uses the same
                // mark to avoid closing twice.
                watch[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& w : watch) {
        if (w.fd >= 0) close(w.fd);
    }
    int status = 0;
    // After a timeout this reaps the killed child: status stays -1 and signal becomes SIGKILL.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

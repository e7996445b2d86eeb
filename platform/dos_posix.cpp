// Operating-system services for Linux and other POSIX systems: the arguments, the current
// directory, the environment, the signals, the hand-off to the shell and the ways the program ends.
// Facts about directories and the list file's reading, replacement and lock are in
// files_posix.cpp; the directory listing is in listing_linux.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "everyrun.h"
#include "platform/dos.h"
#include "platform/posix.h"
#include "platform/terminal.h"
#include "text/glyphs.h"

namespace {

void SetStartingMask();
void HoldEndingSignalsToTheEnd();
void FlushErrorLine();

// What the program keeps of itself from start to exit: its few values in one object, and its paths
// in another. A page of memory costs a fault the first time it is touched (and two when it is read
// before it is written), so the bytes every run touches share as few pages as they can: both lie
// among the objects every run writes (everyrun.h), the values with the other small ones, the
// paths, whose room a run hardly uses, after them. Both are all zero at start, and so take no room
// in the file.
struct ProgramState {
    int argCount;
    char** argValues;
    // The executable's own path once it has been asked for: where it was started from, or in
    // ProgramPaths.
    const char* ownPath;
    // The first failed write on standard output, for EndOutput.
    int outputFailure;
    // The console's restore, which every way of ending calls first.
    void (*terminalRestore)();
    // The file the shell function named in JX_CHDIR_FILE, opened at start-up (a relative name is
    // the function's, so it is resolved before any change of directory); when it could not be
    // opened, the reason.
    const char* handOffName;
    bool handOffOpen;
    int handOffFile;
    int handOffFailure;
    // The hand-off is the pipe the shell function named in JX_CHDIR_FD, not a file; the name is
    // that variable's value.
    bool handOffPipe;
    bool handOffNamesDescriptor;
    // A successful change of directory, handed to the user's shell at exit; it lies in
    // ProgramPaths.
    bool handOffPending;
    char* handOffPath;
    // How to set a shell function up, from the front end, for a hand-off that none takes.
    const char* (*handOffHint)();
};
JX_EVERY_RUN_VALUES ProgramState Program;
// The executable's own path, when the name it was started by does not serve as it is, and the
// directory changed to after it: right after it once it has been read, so that two short paths
// share a page, else where the executable's path can never reach.
JX_EVERY_RUN_PATHS char ProgramPaths[2 * PATH_MAX];
// A directory changed to whose path is short, as most are, lies among the values instead: the
// executable's path is most often the name it was started by, so that a lookup touches no page of
// ProgramPaths at all.
constexpr int ShortHandOffCapacity = 256;
JX_EVERY_RUN_VALUES char ShortHandOffPath[ShortHandOffCapacity];

// Set from just before the mark is written until it is cleared, so that a signal in between
// clears it too.
JX_EVERY_RUN_VALUES volatile sig_atomic_t TerminalMarked;

// The records are tcsh commands (JX_CHDIR_FD=tcsh), which the tcsh alias runs with eval: tcsh
// has no descriptor but the standard ones and splits a command substitution at every line end, so
// it reads the records from standard output, on one line, in words it takes back exactly.
JX_EVERY_RUN_VALUES bool TcshRecords;

// The reasons the program gives in its own words where C libraries word them differently (musl
// and glibc differ on these), so that a message reads the same whichever one jx was built with.
const char* SystemReason(int systemError) {
    switch (systemError) {
        case EIO: return "Input/output error";
        case ENAMETOOLONG: return "File name too long";
        case ELOOP: return "Too many levels of symbolic links";
        case EMFILE: return "Too many open files";
        case ENOMEM: return "Cannot allocate memory";
        case EDQUOT: return "Disk quota exceeded";
        case EBUSY: return "Device or resource busy";
        case EXDEV: return "Invalid cross-device link";
        default: return strerror(systemError);
    }
}

const char* Reason(FileOperation operation, int systemError) {
    if (operation == FileOperation::PlaceList) {
        return "the program's own path is unknown, and neither XDG_DATA_HOME nor HOME names a directory";
    }
    return ErrorReason(systemError);
}

// Takes the descriptor the shell function named in JX_CHDIR_FD: the write end of a pipe that the
// shell reads to its end (a command substitution). Only a pipe, a socket or a regular file is
// taken (ksh93 gives its command substitutions a temporary file, some systems a socket pair), so
// that a terminal or a device given by mistake never receives the records. It may be standard
// output itself, for a caller that can capture nothing else (a command substitution that gives
// the command no other descriptor): a lookup, a refresh and the usage screen write nothing else
// there. Run by the function,
// the program is no job of its own (it shares the shell's process group), and a shell does not wait
// for a stopped command substitution as it waits for a stopped job: so Ctrl-Z is ignored, as it is
// inside the window. Gives false when the variable is not set.
bool TakeHandOffPipe() {
    const char* value = getenv("JX_CHDIR_FD");
    if (value == nullptr || value[0] == '\0') return false;
    // Named only in a failure's message; a format here would cost the lookup a page of printf's.
    Program.handOffName = value;
    Program.handOffNamesDescriptor = true;
    // One variable, as each that tcsh sets costs it a copy of the whole environment.
    TcshRecords = strcmp(value, "tcsh") == 0;
    int fd = TcshRecords ? STDOUT_FILENO : 0;
    for (const char* c = TcshRecords ? "" : value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || fd > 100000) {
            Program.handOffFailure = EBADF;
            return true;
        }
        fd = fd * 10 + (*c - '0');
    }
    struct stat facts;
    if (fd == STDIN_FILENO || fstat(fd, &facts) != 0) {
        Program.handOffFailure = EBADF;
        return true;
    }
    if (!S_ISFIFO(facts.st_mode) && !S_ISSOCK(facts.st_mode) && !S_ISREG(facts.st_mode)) {
        Program.handOffFailure = NotPipe;
        return true;
    }
    Program.handOffFile = fd;
    Program.handOffOpen = true;
    Program.handOffPipe = true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTSTP, &ignore, nullptr);
    return true;
}

// Opens the hand-off file the shell function named. Only a regular file is taken, and it is
// opened without waiting, so that a FIFO (or a device) in its place can neither block the program
// nor receive the directory.
void OpenHandOffFile() {
    if (TakeHandOffPipe()) return;
    const char* name = getenv("JX_CHDIR_FILE");
    if (name == nullptr || name[0] == '\0') return;
    Program.handOffName = name;
    int fd = OpenAt(AT_FDCWD, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A FIFO that nobody reads, or a socket, refuses a waitless open with ENXIO.
        Program.handOffFailure = errno == ENXIO ? NotRegularFile : errno;
        return;
    }
    struct stat facts;
    if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        close(fd);
        Program.handOffFailure = NotRegularFile;
        return;
    }
    Program.handOffFile = fd;
    Program.handOffOpen = true;
}

void ReportHandOffFailure(int systemError) {
    WriteError("jx: cannot hand the new directory to the shell through ");
    if (Program.handOffNamesDescriptor) WriteError("descriptor ");
    WriteErrorName(Program.handOffName, static_cast<long>(strlen(Program.handOffName)));
    WriteError(": ");
    WriteError(Reason(FileOperation::Write, systemError));
    WriteError("\n");
}

// The number of characters of `text` as a UTF-8 decoder counts them, or -1 when it is no valid
// UTF-8 (a surrogate, an overlong form or a stray byte).
long Utf8Characters(const char* text) {
    long count = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++count) {
        int more = *c < 0x80                 ? 0
                   : *c >= 0xC2 && *c < 0xE0 ? 1
                   : *c >= 0xE0 && *c < 0xF0 ? 2
                   : *c >= 0xF0 && *c < 0xF5 ? 3
                                             : -1;
        if (more < 0) return -1;
        char32_t code = more == 0 ? *c : *c & (0x3F >> more);
        for (int i = 1; i <= more; ++i) {
            if ((c[i] & 0xC0) != 0x80) return -1;
            code = code << 6 | (c[i] & 0x3F);
        }
        bool shortest = more < 2 || (more == 2 ? code >= 0x800 : code >= 0x10000);
        if (!shortest || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) return -1;
        c += more + 1;
    }
    return count;
}

// On the pipe, the status the program ends with, "=N;" (0 to 255), written just before it ends,
// in front of the directory when one is handed over, as that record is last. A shell that loses
// a child's status once it was stopped and continued (zsh reports the stop's signal) takes it
// from here. Async-signal-safe.
// For tcsh it is `set __jx_s=N;`.
int StatusRecord(int status, char* record) {
    int length = 0;
    if (TcshRecords) {
        memcpy(record, "set __jx_s=", 11);
        length = 11;
    } else {
        record[length++] = '=';
    }
    if (status >= 100) record[length++] = static_cast<char>('0' + status / 100 % 10);
    if (status >= 10) record[length++] = static_cast<char>('0' + status / 10 % 10);
    record[length++] = static_cast<char>('0' + status % 10);
    record[length++] = ';';
    return length;
}

// The directory as tcsh commands, after the status: `set __jx_dir=(NAME);`, where every byte of
// the name but a letter, a digit and _ . / - has a backslash before it, and each newline is
// $__jx_nl:q (a variable the alias's script sets to one), since no line end may reach the command
// substitution. The parentheses make a record cut short a syntax error that sets nothing. One
// write, which a pipe takes whole up to PIPE_BUF; a longer one is written while the signals that
// could cut it are held.
int WriteTcshDirectoryRecord(int status) {
    static const char Newline[] = "$__jx_nl:q";
    static char record[32 + (sizeof Newline - 1) * PATH_MAX];
    int length = StatusRecord(status, record);
    memcpy(record + length, "set __jx_dir=(", 14);
    length += 14;
    for (const char* c = Program.handOffPath; *c != '\0'; ++c) {
        if (*c == '\n') {
            memcpy(record + length, Newline, sizeof Newline - 1);
            length += static_cast<int>(sizeof Newline - 1);
            continue;
        }
        bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                     (*c >= '0' && *c <= '9') || strchr("_./-", *c) != nullptr;
        if (!plain) {
            record[length++] = '\\';
        }
        record[length++] = *c;
    }
    memcpy(record + length, ");", 2);
    length += 2;
    return WriteAll(Program.handOffFile, record, length);
}

// The last record on the pipe: the directory followed by "/.", the same directory to any cd, so
// that a command substitution keeps the name's trailing newlines, the shell can change to the
// record as it is, and a whole record is told from one cut short. It comes after the status record
// and, for a name beyond ASCII, its count of characters ("~7;"), for a shell that keeps only the
// characters valid in its locale (yash) to tell that it lost some. One write: a pipe takes up to
// PIPE_BUF (4096) bytes at once, which holds any path.
int WriteDirectoryRecord(int status) {
    if (TcshRecords) return WriteTcshDirectoryRecord(status);
    char count[40];
    int counted = StatusRecord(status, count);
    const char* path = Program.handOffPath;
    size_t length = strlen(path);
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(path[i]) >= 0x80) {
            counted += snprintf(count + counted, sizeof count - static_cast<size_t>(counted),
                                "~%ld;", Utf8Characters(path));
            break;
        }
    }
    // The root is "/" already: "/." names it too.
    static const char DotEnd[] = "/.";
    size_t end = length > 0 && path[length - 1] == '/' ? 1 : 0;
    struct iovec parts[3] = {{count, static_cast<size_t>(counted)},
                             {const_cast<char*>(path), length},
                             {const_cast<char*>(DotEnd + end), 2 - end}};
    ssize_t expected = static_cast<ssize_t>(parts[0].iov_len + length + parts[2].iov_len);
    ssize_t written;
    do {
        written = writev(Program.handOffFile, parts, 3);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno;
    // Only a pipe's reader that went away, or a path past PIPE_BUF, writes less: the record is
    // then cut, and the shell changes nothing.
    return written == expected ? 0 : EIO;
}

// Hands the directory changed to over to the user's shell: through the pipe or the file the shell
// function named, else on standard output for `cd "$(jx NAME)"`, else with a hint that the
// function is missing. Gives the exit status to end with.
int HandOff(int status) {
    if (Program.handOffName != nullptr) {
        int failure = Program.handOffFailure;
        if (Program.handOffOpen && Program.handOffPipe) {
            failure = WriteDirectoryRecord(status);
            Program.handOffOpen = false;
        } else if (Program.handOffOpen) {
            // Not truncated: the shell made the file empty, a mark was cleared when the terminal
            // was given back, and the shell reads only up to the NUL. A truncation would cost the
            // file system a write-back on close, on the hot path. The path ends in a NUL, which no
            // path can hold, so the shell reads it back exactly.
            ssize_t length = static_cast<ssize_t>(strlen(Program.handOffPath)) + 1;
            failure = WriteAll(Program.handOffFile, Program.handOffPath, length);
            if (close(Program.handOffFile) != 0 && failure == 0) failure = errno;
            Program.handOffOpen = false;
        }
        if (failure != 0) {
            ReportHandOffFailure(failure);
            return status == 0 ? 1 : status;
        }
        return status;
    }
    if (!isatty(STDOUT_FILENO)) {
        size_t length = strlen(Program.handOffPath);
        Program.handOffPath[length] = '\n';  // the buffer has room: a path is shorter than PATH_MAX
        int failure = WriteAll(STDOUT_FILENO, Program.handOffPath, static_cast<long>(length + 1));
        // Some file systems (NFS) report a failed write only when the file is closed.
        if (failure == 0 && close(STDOUT_FILENO) != 0 && errno != EINTR) failure = errno;
        // A reader that went away ends the program silently, as it ends the standard tools.
        if (failure == EPIPE) return DiskWriteError;
        if (failure != 0) {
            IoFailure(FileOperation::Write, "standard output", failure);
        }
        return status;
    }
    WriteError("jx: the shell integration is not set up, so your shell stays where it was; ");
    WriteError(Program.handOffHint != nullptr ? Program.handOffHint() : "see jx --help");
    WriteError("\n");
    return status;
}

}  // namespace

const int ErrorNotFound = ENOENT;
const int ErrorOutOfMemory = ENOMEM;
const int ErrorTooManyOpen = EMFILE;
const ShellFamily SystemShells = ShellFamily::Posix;
const int ErrorFileTooLarge = EFBIG;

const char* ErrorReason(int error) {
    if (error == NotRegularFile) return "Not a regular file";
    if (error == NotPipe) return "Not a pipe";
    return SystemReason(error);
}

// The one table from system errors to the program's error codes. A missing file is 2 and a
// missing directory 3; refusals are 5; a read-only file system is 150 (the write-protected disk);
// a full disk, a file-size limit and an I/O error while writing are 101, an I/O error while reading
// 100, as is a file too large for the program to take; a lack of memory 203. Anything else counts
// as a read or write error where it happened, and as a refusal elsewhere.
int DosErrorCode(int systemError, FileOperation operation) {
    switch (systemError) {
        case ENOENT: return OperatesOnDirectory(operation) ? PathNotFound : FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return PathNotFound;
        case EMFILE:
        case ENFILE: return TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case EEXIST:
        case NotRegularFile:
        case UnsafeLink: return AccessDenied;
        case EROFS: return WriteProtected;
        case EFBIG: return operation == FileOperation::Read ? DiskReadError : DiskWriteError;
        case ENOSPC:
        case EDQUOT: return DiskWriteError;
        case ENOMEM: return OutOfMemory;
        case EIO: return operation == FileOperation::Read ? DiskReadError : DiskWriteError;
        default:
            if (operation == FileOperation::Read) return DiskReadError;
            if (operation == FileOperation::Write) return DiskWriteError;
            return AccessDenied;
    }
}

void SetHandOffHint(const char* (*hint)()) { Program.handOffHint = hint; }

void StartProgram(int argc, char** argv) {
    Program.argCount = argc;
    Program.argValues = argv;
    SetStartingMask();
    OpenHandOffFile();
}

int ArgumentCount() { return Program.argCount > 0 ? Program.argCount - 1 : 0; }

const char* Argument(int n) {
    if (n != 0) return n < Program.argCount ? Program.argValues[n] : "";
    if (Program.ownPath == nullptr) Program.ownPath = ReadOwnPath(ProgramPaths);
    return Program.ownPath;
}

int GetCurrentDir(char* buffer, int capacity, int& length) {
    length = 0;
    if (getcwd(buffer, static_cast<size_t>(capacity)) == nullptr) {
        buffer[0] = '\0';
        return errno == ERANGE ? ENAMETOOLONG : errno;
    }
    length = static_cast<int>(strlen(buffer));
    return 0;
}

namespace {

// Where a directory changed to is kept for the hand-off: PATH_MAX bytes of room, or `size` where
// that is short.
char* HandOffPlace(size_t size = PATH_MAX) {
    if (size <= ShortHandOffCapacity) return ShortHandOffPath;
    return Program.ownPath == ProgramPaths ? ProgramPaths + strlen(ProgramPaths) + 1
                                           : ProgramPaths + PATH_MAX;
}

// A change by a relative path (".." without a usable $PWD) is handed over as the directory it
// reached, and only when that is another one. Apart from ChangeDir, so that its buffer is on the
// stack only on this rare way.
[[gnu::noinline]] int ChangeDirRelative(const char* path) {
    char before[PATH_MAX];
    if (getcwd(before, sizeof before) == nullptr) before[0] = '\0';
    if (chdir(path) != 0) return errno;
    char* place = HandOffPlace();
    if (getcwd(place, PATH_MAX) == nullptr) return 0;
    Program.handOffPath = place;
    Program.handOffPending = strcmp(before, place) != 0;
    return 0;
}

}  // namespace

int ChangeDir(const char* path) {
    if (!IsAbsolutePath(path)) return ChangeDirRelative(path);
    if (chdir(path) != 0) return errno;
    // The system took it, so it fits.
    size_t size = strlen(path) + 1;
    Program.handOffPath = HandOffPlace(size);
    memcpy(Program.handOffPath, path, size);
    Program.handOffPending = true;
    return 0;
}

// --- The mark for the shell function -----------------------------------------------------------

namespace {

// Writes what is left on the pipe when nothing more follows: the status record.
void WriteStatusRecord(int status) {
    if (!Program.handOffOpen || !Program.handOffPipe) return;
    char record[24];
    WriteAll(Program.handOffFile, record, StatusRecord(status, record));
}

}  // namespace

namespace {

// The terminal's modes in the form `stty -g` prints and takes on this system: the four flag
// words, then every control character, in hexadecimal, separated by colons.
int ModesText(const struct termios& modes, char* out, int capacity) {
    int length = snprintf(
        out, static_cast<size_t>(capacity), "%lx:%lx:%lx:%lx",
        static_cast<unsigned long>(modes.c_iflag), static_cast<unsigned long>(modes.c_oflag),
        static_cast<unsigned long>(modes.c_cflag), static_cast<unsigned long>(modes.c_lflag));
    for (int i = 0; i < NCCS && length < capacity; ++i) {
        length += snprintf(out + length, static_cast<size_t>(capacity - length), ":%x",
                           static_cast<unsigned>(modes.c_cc[i]));
    }
    return length < capacity ? length : capacity - 1;
}

}  // namespace

// On a pipe the mark is a record, "+MODES;", with the terminal's modes as they were before the
// program took it, and clearing it is another record, "-;": the shell function that finds the
// first one last knows that the program ended with the terminal taken, and puts those modes back.
// In a file the mark is a lone NUL: an empty name, which no directory has; clearing empties the
// file again. Either stands only while the program has the terminal; the directory, if any, is
// written after it is cleared.
void MarkTerminalTaken(int terminal) {
    if (!Program.handOffOpen || TerminalMarked) return;
    TerminalMarked = 1;
    if (!Program.handOffPipe) {
        (void)!pwrite(Program.handOffFile, "", 1, 0);
        return;
    }
    struct termios modes {};
    static const char TcshMark[] = "set __jx_m=+";
    char record[64 + 4 * NCCS];
    int length = TcshRecords ? static_cast<int>(sizeof TcshMark - 1) : 1;
    memcpy(record, TcshRecords ? TcshMark : "+", static_cast<size_t>(length));
    if (tcgetattr(terminal, &modes) == 0) {
        length += ModesText(modes, record + length, static_cast<int>(sizeof record) - length - 1);
    }
    record[length++] = ';';
    WriteAll(Program.handOffFile, record, length);
}

void ClearTerminalMark() {
    if (!TerminalMarked) return;
    if (Program.handOffPipe && TcshRecords) {
        WriteAll(Program.handOffFile, "set __jx_m=;", 12);
    } else if (Program.handOffPipe) {
        WriteAll(Program.handOffFile, "-;", 2);
    } else {
        (void)!ftruncate(Program.handOffFile, 0);
    }
    TerminalMarked = 0;
}

bool DirectoryWritable(const char* directory) { return access(directory, W_OK) == 0; }

const char* EnvironmentValue(const char* name) { return getenv(name); }

// The XDG base directory rule puts a user's data in $XDG_DATA_HOME, else in $HOME/.local/share.
bool UserDataPlace(int n, DataPlace& place) {
    if (n == 0) place = {getenv("XDG_DATA_HOME"), ""};
    if (n == 1) place = {getenv("HOME"), "/.local/share"};
    return n == 0 || n == 1;
}

int MakeDirectories(const char* directory) {
    // Most of the time the directory is there already: one call finds that out.
    if (mkdir(directory, 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s", directory) >= static_cast<int>(sizeof path))
        return ENAMETOOLONG;
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != PathSeparator) continue;
        *p = '\0';
        if (mkdir(path, 0700) != 0 && errno != EEXIST) return errno;
        *p = PathSeparator;
    }
    return (mkdir(path, 0700) == 0 || errno == EEXIST) ? 0 : errno;
}

int WriteAll(int fd, const char* bytes, long length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, static_cast<size_t>(length));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        length -= written;
    }
    return 0;
}

// --- Signals -----------------------------------------------------------------------------------

namespace {

// These are the signals that end the program. Crashes (SIGSEGV, SIGABRT and the like) are not
// among them: their default action keeps the core dump and the sanitizers' reports, and the shell
// function repairs the terminal after them.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// After the terminal is put back and a half-written list removed, the program ends by the signal
// itself, at its default action, so that the caller sees what ended it: a shell or a script loop
// then stops as it does after any other command that a Ctrl-C ended. The signal is held while the
// handler runs, so it is sent again and then let through. The exit after it is never reached, as
// every ending signal ends a program by default. The status record says what a shell counts such
// a death as, 128 and the signal's number, for the shell that takes its status from the record
// (zsh reports the stop's signal for a command substitution once it was stopped and continued).
void EndOnSignal(int signal) {
    RestoreTerminalForSignal();
    RemoveReplacementForSignal();
    WriteStatusRecord(128 + signal);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(255);
}

// A write past a file-size limit or into a closed pipe must fail as a write rather than kill the
// program. Holding these two signals does that at no cost: a held signal is never delivered, and
// the write fails all the same.
void AddSignalsHeldForGood(sigset_t& held) {
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
}

JX_EVERY_RUN_VALUES bool EndingSignalsCaught;
// Which ending signals CatchEndingSignals set to the handler, to be given their default back.
bool EndingSignalHandled[sizeof EndingSignals / sizeof EndingSignals[0]];

// At start-up the program sets the mask in one call, whatever the parent left: the two signals
// held for good are held, and every other one is let through. The ending signals keep the
// handling they came with, which is almost always their default action. Until something exists
// that a signal would have to undo, that action is the right one: it ends the program at once,
// even inside a call that waits on a file system that does not answer (the list's read, the
// change of directory), where a caught signal would wait with the call.
void SetStartingMask() {
    sigset_t held;
    sigemptyset(&held);
    AddSignalsHeldForGood(held);
    sigprocmask(SIG_SETMASK, &held, nullptr);
}

// The hand-off is the one step that a signal must not cut in two: a shell would read half a path.
// The ending signals are held from its start to the exit. One that comes meanwhile is dropped, as
// the program is done but for its exit.
void HoldEndingSignalsToTheEnd() {
    sigset_t held;
    EndingSignalSet(held);
    AddSignalsHeldForGood(held);
    sigprocmask(SIG_SETMASK, &held, nullptr);
}

}  // namespace

// The platform calls this before it makes something that a signal must undo: the terminal's
// modes and screen, or a replacement list file.
// From then on each ending signal that is at its default action goes to EndOnSignal, which puts
// things back and ends the program by the signal itself. One that was ignored stays ignored, as
// `nohup` and `trap '' INT` expect of any program. One that a run-time library caught before main
// keeps its handler, as profiling's SIGPROF must. The signals are held while their handling is
// set, and each is set and its old handling read in one call: a signal that was ignored then gets
// its old handling back before it can arrive.
void CatchEndingSignals() {
    if (EndingSignalsCaught) return;
    EndingSignalsCaught = true;
    sigset_t held;
    EndingSignalSet(held);
    AddSignalsHeldForGood(held);
    sigprocmask(SIG_SETMASK, &held, nullptr);
    struct sigaction ending {};
    ending.sa_handler = EndOnSignal;
    // A second signal during the restore must not start the restore again.
    EndingSignalSet(ending.sa_mask);
    int n = 0;
    for (int signal : EndingSignals) {
        struct sigaction before {};
        sigaction(signal, &ending, &before);
        EndingSignalHandled[n++] = before.sa_handler == SIG_DFL;
        if (before.sa_handler != SIG_DFL) sigaction(signal, &before, nullptr);
    }
    // A signal ignored on entry that came meanwhile is dropped here, as it is ignored again.
    SetStartingMask();
}

// Once nothing is left that a signal must undo (the window gave the terminal back, no new list is
// being written), the ending signals get their default action back, so that what follows, the
// change of directory above all, ends at once when it waits on a file system that does not answer.
void ReleaseEndingSignals() {
    if (!EndingSignalsCaught || ReplacementInProgress()) return;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    int n = 0;
    for (int signal : EndingSignals) {
        if (EndingSignalHandled[n++]) sigaction(signal, &byDefault, nullptr);
    }
    EndingSignalsCaught = false;
}

void EndingSignalSet(sigset_t& signals) {
    sigemptyset(&signals);
    for (int signal : EndingSignals) sigaddset(&signals, signal);
}

void EndInterrupted() {
    RestoreTerminalForSignal();
    RemoveReplacementForSignal();
    WriteStatusRecord(255);
    _exit(255);
}

// --- Ending the program ------------------------------------------------------------------------

// Kept here, beside the rest of what the program keeps of itself: every way of ending reads it.
void SetTerminalRestore(void (*restore)()) { Program.terminalRestore = restore; }

void RestoreTerminal() {
    if (Program.terminalRestore != nullptr) Program.terminalRestore();
}

void ExitProgram(int status) {
    FlushErrorLine();
    RestoreTerminal();
    // The hand-off and the status record after it are what a signal must not cut in two.
    if (Program.handOffPending || Program.handOffOpen) HoldEndingSignalsToTheEnd();
    if (Program.handOffPending) status = HandOff(status);
    WriteStatusRecord(status);
    _exit(status);
}

void IoFailure(FileOperation operation, const char* name, int systemError) {
    FlushErrorLine();
    RestoreTerminal();
    int code = DosErrorCode(systemError, operation);
    char line[64];
    int length = snprintf(line, sizeof line, "Runtime error %03d at 0000:0000.\n", code % 1000);
    // Where the output is taken as a result, as in `d=$(jx NAME /r)`, the line would pass for a
    // directory: it goes to the screen only.
    WriteAll(OutputIsTerminal() ? STDOUT_FILENO : STDERR_FILENO, line, length);
    if (systemError == UnsafeLink) {
        WriteError("jx: will not rewrite ");
        WriteErrorName(name, static_cast<long>(strlen(name)));
        WriteError(" through a link that another user could have placed or changed: ");
        WriteErrorName(UnsafeLinkDetail, static_cast<long>(strlen(UnsafeLinkDetail)));
        WriteError("; nothing was changed\n");
        WriteStatusRecord(code);
        _exit(code);
    }
    WriteError("jx: cannot ");
    WriteError(OperationVerb(operation));
    if (name != nullptr && name[0] != '\0') {
        WriteError(" ");
        WriteErrorName(name, static_cast<long>(strlen(name)));
    }
    WriteError(": ");
    WriteError(Reason(operation, systemError));
    WriteError("\n");
    WriteStatusRecord(code);
    _exit(code);
}

int WriteOutput(const char* text, long length) {
    int failure = WriteAll(STDOUT_FILENO, text, length);
    if (Program.outputFailure == 0) Program.outputFailure = failure;
    return failure;
}
namespace {

// A message on standard error is gathered here and leaves in one write when its line ends: its
// parts, and the runs between the substitutes of a name in it, would otherwise each cost a write
// (a list of 300 KB of random bytes given to --add made 243,285). A message longer than the
// buffer leaves in several writes. Every way of ending asks whether a line is pending, so its
// length lies among the values every run writes; its bytes lie apart, so that a run that says
// nothing never touches their pages.
constexpr long ErrorLineCapacity = 2 * PATH_MAX;
JX_EVERY_RUN_VALUES long PendingErrorLength;
char PendingErrorBytes[ErrorLineCapacity];

void FlushErrorLine() {
    if (PendingErrorLength == 0) return;
    WriteAll(STDERR_FILENO, PendingErrorBytes, PendingErrorLength);
    PendingErrorLength = 0;
}

}  // namespace

void WriteError(const char* text, long length) {
    if (length <= 0) return;
    if (PendingErrorLength + length > ErrorLineCapacity) FlushErrorLine();
    if (length > ErrorLineCapacity) {
        WriteAll(STDERR_FILENO, text, length);
        return;
    }
    memcpy(PendingErrorBytes + PendingErrorLength, text, static_cast<size_t>(length));
    PendingErrorLength += length;
    if (text[length - 1] == '\n') FlushErrorLine();
}
int WriteOutput(const char* text) { return WriteOutput(text, static_cast<long>(strlen(text))); }
void WriteError(const char* text) { WriteError(text, static_cast<long>(strlen(text))); }

bool WriteScriptText(const char* text, long length) {
    WriteOutput(text, length);
    return true;
}

void EndOutput() {
    // Some file systems (NFS) report a failed write only when the file is closed. A standard
    // output closed from the start fails at the first write, or never matters.
    if (close(STDOUT_FILENO) != 0 && Program.outputFailure == 0 && errno != EBADF &&
        errno != EINTR) {
        Program.outputFailure = errno;
    }
    if (Program.outputFailure == 0) ExitProgram(0);
    // The standard tools end silently, by the signal, when their reader has gone.
    if (Program.outputFailure == EPIPE) ExitProgram(DiskWriteError);
    IoFailure(FileOperation::Write, "standard output", Program.outputFailure);
}

void WriteErrorName(const char* name, long length) {
    // Outside a UTF-8 locale only 7-bit bytes go out, as on the screen.
    static int utf8 = -1;
    if (utf8 < 0) utf8 = LocaleIsUtf8();
    Charset charset = utf8 ? Charset::Utf8 : Charset::Ascii;
    WriteShownText(charset, name, static_cast<int>(length), WriteError);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Bytes go out as they are.
bool OutputTakes(const char*, long) { return true; }
bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

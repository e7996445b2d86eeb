// Operating-system services for Linux and other POSIX systems: the arguments, the current
// directory, the environment, the signals, the hand-off to the shell and the ways the program ends.
// The files (directory listing, the list file, its lock) are in files_posix.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix.h"
#include "platform/terminal.h"
#include "text/glyphs.h"

namespace {

void SetStartingMask();
void HoldEndingSignalsToTheEnd();
void FlushErrorLine();

// What the program keeps of itself from start to exit, in one object: its few values first, then
// its paths. A page of memory costs a fault the first time it is touched (and two when it is read
// before it is written), so the bytes every run touches share as few pages as they can. It is all
// zero at start, and so takes no room in the file.
struct ProgramState {
    int argCount;
    char** argValues;
    bool ownPathRead;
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
    // A successful change of directory, handed to the user's shell at exit; it lies in `paths`.
    bool handOffPending;
    char* handOffPath;
    // How to set a shell function up, from the front end, for a hand-off that none takes.
    const char* (*handOffHint)();
    // The executable's own path from the start, and the directory changed to after it: right
    // after it once it has been read, so that two short paths share a page, else where the
    // executable's path can never reach.
    char paths[2 * PATH_MAX];
};
ProgramState Program;

// Set from just before the mark is written until it is cleared, so that a signal in between
// clears it too.
volatile sig_atomic_t TerminalMarked = 0;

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

// Opens the hand-off file the shell function named. Only a regular file is taken, and it is
// opened without waiting, so that a FIFO (or a device) in its place can neither block the program
// nor receive the directory.
void OpenHandOffFile() {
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
    WriteErrorName(Program.handOffName, static_cast<long>(strlen(Program.handOffName)));
    WriteError(": ");
    WriteError(Reason(FileOperation::Write, systemError));
    WriteError("\n");
}

// Hands the directory changed to over to the user's shell: through the file the shell function
// named, else on standard output for `cd "$(jx NAME)"`, else with a hint that the function is
// missing. Gives the exit status to end with.
int HandOff(int status) {
    if (Program.handOffName != nullptr) {
        int failure = Program.handOffFailure;
        if (Program.handOffOpen) {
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
    if (!Program.ownPathRead) ReadOwnPath(Program.paths);
    Program.ownPathRead = true;
    return Program.paths;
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

// Where a directory changed to is kept for the hand-off (PATH_MAX bytes of room).
char* HandOffPlace() {
    return Program.ownPathRead ? Program.paths + strlen(Program.paths) + 1
                               : Program.paths + PATH_MAX;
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
    Program.handOffPath = HandOffPlace();
    memcpy(Program.handOffPath, path, strlen(path) + 1);
    Program.handOffPending = true;
    return 0;
}

// --- The mark for the shell function -----------------------------------------------------------

// The mark is a lone NUL in the hand-off file: an empty name, which no directory has. It stands
// only while the program has the terminal, so a function that finds it knows that the program
// ended or stopped with the terminal taken. Clearing empties the file again; the directory, if
// any, is written after that.
void MarkTerminalTaken() {
    if (!Program.handOffOpen || TerminalMarked) return;
    TerminalMarked = 1;
    (void)!pwrite(Program.handOffFile, "", 1, 0);
}

void ClearTerminalMark() {
    if (!TerminalMarked) return;
    (void)!ftruncate(Program.handOffFile, 0);
    TerminalMarked = 0;
}

bool DirectoryWritable(const char* directory) { return access(directory, W_OK) == 0; }

const char* EnvironmentValue(const char* name) { return getenv(name); }

// The XDG base directory rule: $XDG_DATA_HOME, else $HOME/.local/share.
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

void EndOnSignal(int) { EndInterrupted(); }

// A write past a file-size limit or into a closed pipe must fail as a write rather than kill the
// program. Holding these two signals does that at no cost: a held signal is never delivered, and
// the write fails all the same.
void AddSignalsHeldForGood(sigset_t& held) {
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGXFSZ);
}

bool EndingSignalsCaught = false;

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

// This is called when the program is about to make something that a signal must undo: the
// terminal's modes and screen, or a replacement list file. From then on each ending signal that
// is at its default action ends the program through EndInterrupted. One that was ignored stays
// ignored, as `nohup` and `trap '' INT` expect of any program. One that a run-time library caught
// before main keeps its handler, as profiling's SIGPROF must. The signals are held while their
// handling is set, and each is set and its old handling read in one call: a signal that was
// ignored then gets its old handling back before it can arrive.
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
    for (int signal : EndingSignals) {
        struct sigaction before {};
        sigaction(signal, &ending, &before);
        if (before.sa_handler != SIG_DFL) sigaction(signal, &before, nullptr);
    }
    // A signal ignored on entry that came meanwhile is dropped here, as it is ignored again.
    SetStartingMask();
}

void EndingSignalSet(sigset_t& signals) {
    sigemptyset(&signals);
    for (int signal : EndingSignals) sigaddset(&signals, signal);
}

void EndInterrupted() {
    RestoreTerminalForSignal();
    RemoveReplacementForSignal();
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
    if (Program.handOffPending) {
        HoldEndingSignalsToTheEnd();
        status = HandOff(status);
    }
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
// buffer leaves in several writes. The buffer lies apart from ProgramState, so that a run that
// says nothing never touches its pages.
constexpr long ErrorLineCapacity = 2 * PATH_MAX;
struct ErrorLine {
    long length;
    char bytes[ErrorLineCapacity];
};
ErrorLine PendingError;

void FlushErrorLine() {
    if (PendingError.length == 0) return;
    WriteAll(STDERR_FILENO, PendingError.bytes, PendingError.length);
    PendingError.length = 0;
}

}  // namespace

void WriteError(const char* text, long length) {
    if (length <= 0) return;
    if (PendingError.length + length > ErrorLineCapacity) FlushErrorLine();
    if (length > ErrorLineCapacity) {
        WriteAll(STDERR_FILENO, text, length);
        return;
    }
    memcpy(PendingError.bytes + PendingError.length, text, static_cast<size_t>(length));
    PendingError.length += length;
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
    int size = static_cast<int>(length);
    // Bytes that go out as they are leave in one write a run, not one a character.
    int run = 0;
    for (int position = 0; position < size;) {
        Glyph glyph = NextGlyphIn(charset, name, size, position);
        if (glyph.substitute) {
            if (position > run) WriteError(name + run, position - run);
            WriteError("?", 1);
            run = position + glyph.length;
        }
        position += glyph.length;
    }
    if (size > run) WriteError(name + run, size - run);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Operating-system services for Linux and other POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/glyphs.h"
#include "platform/terminal_posix.h"

namespace {

int ArgCount = 0;
char** ArgValues = nullptr;
char OwnPath[PATH_MAX];
bool OwnPathRead = false;

// A successful change of directory, handed to the user's shell at exit.
char HandOffPath[PATH_MAX];
bool HandOffPending = false;

// The replacement list file being written; the signal handlers remove it.
char ReplacementName[PATH_MAX + 8];
char TargetName[PATH_MAX];
volatile sig_atomic_t ReplacementActive = 0;
mode_t TargetMode = 0;
uid_t TargetOwner = 0;
gid_t TargetGroup = 0;
bool TargetExisted = false;

int LockHandle = -1;

// Not a system error: the list file exists but is not a regular file.
constexpr int NotRegularFile = -2;

// Interrupted by the user or the system: the terminal is put back, a half-written replacement
// removed, and the program ends with status 255 and no message.
void StopOnSignal(int) {
    RestoreTerminalForSignal();
    if (ReplacementActive) unlink(ReplacementName);
    _exit(255);
}

void WriteAll(int fd, const char* text, long length) {
    while (length > 0) {
        ssize_t written = write(fd, text, static_cast<size_t>(length));
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= written;
    }
}

const char* Reason(int systemError) {
    if (systemError == NotRegularFile) return "Not a regular file";
    return strerror(systemError);
}

const char* Verb(FileOperation operation) {
    switch (operation) {
        case FileOperation::Open: return "open";
        case FileOperation::Read: return "read";
        case FileOperation::Write: return "write";
        case FileOperation::ChangeDirectory: return "change to";
        case FileOperation::CurrentDirectory: return "read the current directory";
        case FileOperation::Lock: return "lock the directory of";
        case FileOperation::Reserve: return "reserve memory for the screen copy";
    }
    return "use";
}

bool IsAbsolute(const char* path) { return path[0] == PathSeparator; }

// The directory part of `path` into `out` ("." when it has none).
void DirectoryOf(const char* path, char* out, size_t capacity) {
    const char* slash = strrchr(path, PathSeparator);
    if (slash == nullptr) {
        snprintf(out, capacity, ".");
    } else if (slash == path) {
        snprintf(out, capacity, "/");
    } else {
        snprintf(out, capacity, "%.*s", static_cast<int>(slash - path), path);
    }
}

// The line that loads the shell function, for the hint that it is missing: by the shell the user
// lives in, falling back to bash.
const char* SetupLine() {
    struct ShellLine {
        const char* shell;
        const char* line;
    };
    static constexpr ShellLine Lines[] = {
        {"bash", "add 'eval \"$(jx --init bash)\"' to ~/.bashrc"},
        {"zsh", "add 'eval \"$(jx --init zsh)\"' to ~/.zshrc"},
        {"fish", "add 'jx --init fish | source' to ~/.config/fish/config.fish"},
        {"tcsh", "run 'jx --init tcsh > ~/.jx.tcsh' and add 'source ~/.jx.tcsh' to ~/.tcshrc"},
        {"elvish", "add 'eval (jx --init elvish | slurp)' to ~/.config/elvish/rc.elv"},
        {"xonsh", "add \"exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), 'jx', 'exec'))\" to ~/.xonshrc"},
        {"dash", "add 'eval \"$(jx --init posix)\"' to the file ENV names"},
        {"ksh", "add 'eval \"$(jx --init posix)\"' to ~/.kshrc"},
        {"mksh", "add 'eval \"$(jx --init posix)\"' to ~/.mkshrc"},
        {"yash", "add 'eval \"$(jx --init posix)\"' to ~/.yashrc"},
    };
    const char* shell = getenv("SHELL");
    const char* name = shell ? strrchr(shell, '/') : nullptr;
    name = name ? name + 1 : (shell ? shell : "");
    for (const ShellLine& entry : Lines) {
        if (strcmp(name, entry.shell) == 0) return entry.line;
    }
    return Lines[0].line;
}

// Hands the directory changed to over to the user's shell: through the file the shell function
// named, else on standard output for `cd "$(jx NAME)"`, else with a hint that the function is
// missing. Gives the exit status to end with.
int HandOff(int status) {
    const char* file = getenv("JX_CHDIR_FILE");
    if (file != nullptr && file[0] != '\0') {
        // Not truncated: the shell made the file empty, and reads only up to the NUL. A
        // truncation would cost the file system a write-back on close, on the hot path.
        int fd = open(file, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        bool ok = fd >= 0;
        if (ok) {
            // The path ends in a NUL, which no path can hold, so the shell reads it back exactly.
            ssize_t length = static_cast<ssize_t>(strlen(HandOffPath)) + 1;
            ok = write(fd, HandOffPath, static_cast<size_t>(length)) == length;
            ok = close(fd) == 0 && ok;
        }
        if (!ok) {
            WriteError("jx: cannot hand the new directory to the shell through ");
            WriteErrorName(file, static_cast<long>(strlen(file)));
            WriteError(": ");
            WriteError(strerror(errno));
            WriteError("\n");
            return status == 0 ? 1 : status;
        }
        return status;
    }
    if (!isatty(STDOUT_FILENO)) {
        size_t length = strlen(HandOffPath);
        HandOffPath[length] = '\n';  // the buffer has room: a path is shorter than PATH_MAX
        WriteAll(STDOUT_FILENO, HandOffPath, static_cast<long>(length + 1));
        return status;
    }
    WriteError("jx: the shell integration is not set up, so your shell stays where it was; ");
    WriteError(SetupLine());
    WriteError("\n");
    return status;
}

}  // namespace

// The one table from system errors to the program's error codes. A missing file is 2 and a
// missing directory 3; refusals are 5; a read-only file system is 150 (the write-protected disk);
// a full disk, a file-size limit and an I/O error while writing are 101, an I/O error while reading
// 100; a lack of memory 203. Anything else counts as a read or write error where it happened, and
// as a refusal elsewhere.
int DosErrorCode(int systemError, FileOperation operation) {
    bool directory = operation == FileOperation::ChangeDirectory ||
                     operation == FileOperation::CurrentDirectory;
    switch (systemError) {
        case ENOENT: return directory ? PathNotFound : FileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return PathNotFound;
        case EMFILE:
        case ENFILE: return TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case NotRegularFile: return AccessDenied;
        case EROFS: return WriteProtected;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return DiskWriteError;
        case ENOMEM: return OutOfMemory;
        case EIO: return operation == FileOperation::Read ? DiskReadError : DiskWriteError;
        default:
            if (operation == FileOperation::Read) return DiskReadError;
            if (operation == FileOperation::Write) return DiskWriteError;
            return AccessDenied;
    }
}

void StartProgram(int argc, char** argv) {
    ArgCount = argc;
    ArgValues = argv;
    struct sigaction stop {};
    stop.sa_handler = StopOnSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
    // A write past a file-size limit or into a closed pipe must fail as a write, not kill.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

int ArgumentCount() { return ArgCount > 0 ? ArgCount - 1 : 0; }

const char* Argument(int n) {
    if (n == 0) {
        if (!OwnPathRead) {
            OwnPathRead = true;
            ssize_t length = readlink("/proc/self/exe", OwnPath, sizeof OwnPath - 1);
            OwnPath[length > 0 ? length : 0] = '\0';
        }
        return OwnPath;
    }
    return n < ArgCount ? ArgValues[n] : "";
}

bool GetCurrentDir(char* buffer, int capacity, int& length, int& systemError) {
    if (getcwd(buffer, static_cast<size_t>(capacity)) == nullptr) {
        systemError = errno == ERANGE ? ENAMETOOLONG : errno;
        length = 0;
        buffer[0] = '\0';
        return false;
    }
    length = static_cast<int>(strlen(buffer));
    return true;
}

int ChangeDir(const char* path, int* systemError) {
    char before[PATH_MAX];
    bool relative = !IsAbsolute(path);
    if (relative && getcwd(before, sizeof before) == nullptr) before[0] = '\0';
    if (chdir(path) != 0) {
        if (systemError != nullptr) *systemError = errno;
        return DosErrorCode(errno, FileOperation::ChangeDirectory);
    }
    if (!relative) {
        snprintf(HandOffPath, sizeof HandOffPath, "%s", path);
        HandOffPending = true;
    } else if (getcwd(HandOffPath, sizeof HandOffPath) != nullptr) {
        HandOffPending = strcmp(before, HandOffPath) != 0;
    }
    return 0;
}

bool DirectoryWritable(const char* directory) { return access(directory, W_OK) == 0; }

const char* EnvironmentValue(const char* name) { return getenv(name); }

bool MakeDirectories(const char* directory) {
    char path[PATH_MAX];
    if (snprintf(path, sizeof path, "%s", directory) >= static_cast<int>(sizeof path)) return false;
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != PathSeparator) continue;
        *p = '\0';
        if (mkdir(path, 0700) != 0 && errno != EEXIST) return false;
        *p = PathSeparator;
    }
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

// --- Directory listing -------------------------------------------------------------------------

namespace {

// One listing is open at a time, so one large buffer serves every directory read.
alignas(8) char ListingBuffer[64 * 1024];
long ListingFilled = 0;
long ListingPosition = 0;

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

EntryKind KindOf(unsigned char type) {
    switch (type) {
        case DT_DIR: return EntryKind::Directory;
        case DT_LNK: return EntryKind::Link;
        case DT_UNKNOWN: return EntryKind::Unknown;
        default: return EntryKind::Other;
    }
}

EntryKind KindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

void FillFacts(const struct stat& status, DirFacts& facts) {
    facts.kind = KindOfMode(status.st_mode);
    facts.device = status.st_dev;
    facts.linkCount = status.st_nlink;
}

}  // namespace

bool FindFirstEntry(const char* directory, SearchState& state) {
    CloseSearch(state);
    state.handle = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ListingFilled = ListingPosition = 0;
    return state.handle >= 0;
}

bool FindNextEntry(SearchState& state, DirEntry& entry) {
    if (state.handle < 0) return false;
    if (ListingPosition >= ListingFilled) {
        long filled = syscall(SYS_getdents64, state.handle, ListingBuffer, sizeof ListingBuffer);
        if (filled <= 0) {
            CloseSearch(state);
            return false;
        }
        ListingFilled = filled;
        ListingPosition = 0;
    }
    auto* record = reinterpret_cast<LinuxDirent64*>(ListingBuffer + ListingPosition);
    ListingPosition += record->d_reclen;
    entry.name = record->d_name;
    entry.nameLength = static_cast<int>(strlen(record->d_name));
    entry.kind = KindOf(record->d_type);
    return true;
}

void CloseSearch(SearchState& state) {
    if (state.handle >= 0) close(state.handle);
    state.handle = -1;
}

bool EntryFacts(const SearchState& state, const char* name, DirFacts& facts) {
    struct stat status;
    if (fstatat(state.handle, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    FillFacts(status, facts);
    return true;
}

bool PathFacts(const char* path, DirFacts& facts) {
    struct stat status;
    if (lstat(path, &status) != 0) return false;
    FillFacts(status, facts);
    return true;
}

bool LinkCountCountsSubdirs(const char* path) {
    struct statfs info;
    if (statfs(path, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x01021994:  // tmpfs
            return true;
        default:
            return false;
    }
}

// --- The list file -----------------------------------------------------------------------------

bool OpenForReading(TextFile& file, const char* name, int& systemError) {
    // Non-blocking, so that a FIFO in the list file's place cannot make the program wait.
    file.handle = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.handle < 0) {
        systemError = errno;
        return false;
    }
    struct stat status;
    if (fstat(file.handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        systemError = NotRegularFile;
        CloseFile(file);
        return false;
    }
    return true;
}

long ReadBlock(TextFile& file, char* buffer, long size, int& systemError) {
    for (;;) {
        ssize_t got = read(file.handle, buffer, static_cast<size_t>(size));
        if (got >= 0) return got;
        if (errno != EINTR) {
            systemError = errno;
            return -1;
        }
    }
}

void CloseFile(TextFile& file) {
    if (file.handle >= 0) close(file.handle);
    file.handle = -1;
}

namespace {

// The file the list file's name stands for: itself, or the file a symbolic link names, so that a
// list file that is a link stays a link.
int ResolveTarget(const char* name) {
    char resolved[PATH_MAX];
    if (realpath(name, resolved) != nullptr) {
        snprintf(TargetName, sizeof TargetName, "%s", resolved);
        return 0;
    }
    if (errno != ENOENT) return errno;
    char link[PATH_MAX];
    ssize_t length = readlink(name, link, sizeof link - 1);
    if (length < 0) {
        snprintf(TargetName, sizeof TargetName, "%s", name);
        return 0;
    }
    // A link whose file does not exist yet: the new list is created where it points.
    link[length] = '\0';
    if (IsAbsolute(link)) {
        snprintf(TargetName, sizeof TargetName, "%s", link);
    } else {
        char directory[PATH_MAX];
        DirectoryOf(name, directory, sizeof directory);
        if (snprintf(TargetName, sizeof TargetName, "%s/%s", directory, link) >=
            static_cast<int>(sizeof TargetName))
            return ENAMETOOLONG;
    }
    return 0;
}

}  // namespace

int BeginReplacement(TextFile& file, const char* name) {
    int failure = ResolveTarget(name);
    if (failure != 0) return failure;
    struct stat status;
    if (stat(TargetName, &status) == 0) {
        if (S_ISDIR(status.st_mode)) return EISDIR;
        if (!S_ISREG(status.st_mode)) return NotRegularFile;
        TargetExisted = true;
        TargetMode = status.st_mode & 07777;
        TargetOwner = status.st_uid;
        TargetGroup = status.st_gid;
    } else if (errno == ENOENT) {
        mode_t mask = umask(0);
        umask(mask);
        TargetExisted = false;
        TargetMode = 0666 & ~mask;
    } else {
        return errno;
    }
    if (snprintf(ReplacementName, sizeof ReplacementName, "%s.new", TargetName) >=
        static_cast<int>(sizeof ReplacementName))
        return ENAMETOOLONG;
    // Rewrites are serialized by the lock, so a replacement left by a killed run is stale.
    unlink(ReplacementName);
    // Marked before it exists: a signal that lands between the open and the mark would otherwise
    // leave the new file behind. Removing a name not yet made is harmless under the lock.
    ReplacementActive = 1;
    file.handle = open(ReplacementName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.handle < 0) {
        int failure = errno;
        ReplacementActive = 0;
        return failure;
    }
    return 0;
}

int WriteBlock(TextFile& file, const char* data, long size) {
    while (size > 0) {
        ssize_t written = write(file.handle, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

int CommitReplacement(TextFile& file) {
    if (fchmod(file.handle, TargetMode) != 0) return errno;
    if (TargetExisted && (TargetOwner != geteuid() || TargetGroup != getegid())) {
        // Only possible with the right privileges; a plain user keeps the file as their own.
        (void)!fchown(file.handle, TargetOwner, TargetGroup);
    }
    if (fsync(file.handle) != 0) return errno;
    int handle = file.handle;
    file.handle = -1;
    if (close(handle) != 0) return errno;
    if (rename(ReplacementName, TargetName) != 0) return errno;
    ReplacementActive = 0;
    // The rename itself reaches the disk with the directory.
    char directory[PATH_MAX];
    DirectoryOf(TargetName, directory, sizeof directory);
    int directoryHandle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryHandle >= 0) {
        fsync(directoryHandle);
        close(directoryHandle);
    }
    return 0;
}

void AbandonReplacement(TextFile& file) {
    CloseFile(file);
    if (ReplacementActive) unlink(ReplacementName);
    ReplacementActive = 0;
}

int LockListFile(const char* name) {
    // The lock is taken on the directory that holds the list, which every rewrite of the list
    // uses and which, unlike the list file, is never replaced.
    char directory[PATH_MAX];
    DirectoryOf(name, directory, sizeof directory);
    LockHandle = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (LockHandle < 0) return errno;
    while (flock(LockHandle, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

void UnlockListFile() {
    if (LockHandle >= 0) close(LockHandle);
    LockHandle = -1;
}

// --- Ending the program ------------------------------------------------------------------------

void ExitProgram(int status) {
    RestoreConsole();
    if (HandOffPending) status = HandOff(status);
    _exit(status);
}

void IoFailure(int code, FileOperation operation, const char* name, int systemError) {
    RestoreConsole();
    char line[64];
    int length = snprintf(line, sizeof line, "Runtime error %03d at 0000:0000.\n", code % 1000);
    WriteAll(STDOUT_FILENO, line, length);
    WriteError("jx: cannot ");
    WriteError(Verb(operation));
    if (name != nullptr && name[0] != '\0') {
        WriteError(" ");
        WriteErrorName(name, static_cast<long>(strlen(name)));
    }
    WriteError(": ");
    WriteError(Reason(systemError));
    WriteError("\n");
    _exit(code);
}

void WriteOutput(const char* text, long length) { WriteAll(STDOUT_FILENO, text, length); }
void WriteError(const char* text, long length) { WriteAll(STDERR_FILENO, text, length); }
void WriteOutput(const char* text) { WriteOutput(text, static_cast<long>(strlen(text))); }
void WriteError(const char* text) { WriteError(text, static_cast<long>(strlen(text))); }

void WriteErrorName(const char* name, long length) {
    int size = static_cast<int>(length);
    for (int position = 0; position < size;) {
        Glyph glyph = NextGlyph(name, size, position);
        WriteError(glyph.substitute ? "?" : name + position, glyph.substitute ? 1 : glyph.length);
        position += glyph.length;
    }
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

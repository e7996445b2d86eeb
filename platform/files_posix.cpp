// Operating-system services for POSIX systems: facts about directories, reading the list file,
// replacing it whole, and the lock that serializes its rewrites. Listing a directory is done the
// Linux way, in listing_linux.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/posix.h"

namespace {

// The replacement list file being written; the signal handlers remove it.
char ReplacementName[PATH_MAX + 48];
char TargetName[PATH_MAX];
volatile sig_atomic_t ReplacementActive = 0;
mode_t TargetMode = 0;
uid_t TargetOwner = 0;
gid_t TargetGroup = 0;
bool TargetExisted = false;

int LockHandle = -1;

constexpr int UnsafeDetailCapacity = 2 * PATH_MAX + 64;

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

}  // namespace

char UnsafeLinkDetail[UnsafeDetailCapacity];

bool ReplacementInProgress() { return ReplacementActive != 0; }

void RemoveReplacementForSignal() {
    if (ReplacementActive) unlink(ReplacementName);
}

// --- Facts about directories ------------------------------------------------------------------

namespace {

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

int EntryFacts(const SearchState& state, const char* name, const char*, DirFacts& facts) {
    struct stat status;
    if (fstatat(Fd(state.handle), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    FillFacts(status, facts);
    return 0;
}

int PathFacts(const char* path, DirFacts& facts) {
    struct stat status;
    if (lstat(path, &status) != 0) return errno;
    FillFacts(status, facts);
    return 0;
}

bool NamesCurrentDir(const char* path) {
    struct stat named, current;
    return stat(path, &named) == 0 && stat(".", &current) == 0 && named.st_dev == current.st_dev &&
           named.st_ino == current.st_ino;
}

// --- The list file -----------------------------------------------------------------------------

int OpenForReading(TextFile& file, const char* name) {
    // Non-blocking, so that a FIFO in the list file's place cannot make the program wait.
    file.handle = OpenAt(AT_FDCWD, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.handle < 0) return errno;
    struct stat status;
    if (fstat(Fd(file.handle), &status) != 0 || !S_ISREG(status.st_mode)) {
        CloseFile(file);
        return NotRegularFile;
    }
    // Files that the kernel makes up as they are read (those of /proc) say 0.
    file.size = status.st_size > 0 ? status.st_size : -1;
    return 0;
}

int ReadBlock(TextFile& file, char* buffer, long size, long& got) {
    for (;;) {
        got = read(Fd(file.handle), buffer, static_cast<size_t>(size));
        if (got >= 0) return 0;
        got = 0;
        if (errno != EINTR) return errno;
    }
}

int ReadBlockAt(TextFile& file, long long offset, char* buffer, long size, long& got) {
    for (;;) {
        got = pread(Fd(file.handle), buffer, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (got >= 0) return 0;
        got = 0;
        if (errno != EINTR) return errno;
    }
}

int ReadStandardInput(char* buffer, long size, long& got) {
    TextFile input;
    input.handle = STDIN_FILENO;
    return ReadBlock(input, buffer, size, got);
}

void CloseFile(TextFile& file) {
    if (file.handle >= 0) close(Fd(file.handle));
    file.handle = NoHandle;
    file.size = -1;
}

namespace {

// Anyone but ourselves and root could have put an entry of theirs where it is.
bool OwnedByUs(uid_t owner) { return owner == geteuid() || owner == 0; }

int Unsafe(const char* what, const char* path, const char* why) {
    snprintf(UnsafeLinkDetail, UnsafeDetailCapacity, "%s%s %s", what, path, why);
    return UnsafeLink;
}

// The walk of a path one name at a time, as the system resolves it: `done` is the real directory
// reached so far ("" for the root), `pending` what is left to resolve.
struct PathWalk {
    char done[PATH_MAX];
    int doneLength;
    struct stat doneStatus;
    char pending[2 * PATH_MAX];
    char entry[PATH_MAX];
    int links;
};
PathWalk Walk;

constexpr int LinksFollowedMax = 40;  // as many as the system follows before ELOOP

// Tells why another user could have put something else in the place of the walk's entry in the
// directory reached, or gives 0 when no one could. `status` is the entry's, or nullptr for a name
// not made yet. Another user could when the entry is a link that is not ours or root's, when the
// directory is not ours or root's, or when others may write the directory and it is either not
// sticky (as /tmp is) or holds an entry that is not ours.
int WhyUnsafe(const struct stat* status) {
    const char* directory = Walk.doneLength > 0 ? Walk.done : "/";
    if (status != nullptr && S_ISLNK(status->st_mode) && !OwnedByUs(status->st_uid)) {
        return Unsafe("the link ", Walk.entry, "belongs to another user");
    }
    if (!OwnedByUs(Walk.doneStatus.st_uid)) {
        return Unsafe("the directory ", directory, "belongs to another user");
    }
    if ((Walk.doneStatus.st_mode & (S_IWGRP | S_IWOTH)) == 0) return 0;
    if ((Walk.doneStatus.st_mode & S_ISVTX) == 0) {
        return Unsafe("the directory ", directory, "can be written by other users");
    }
    if (status != nullptr && !OwnedByUs(status->st_uid)) {
        return Unsafe("", Walk.entry, "belongs to another user");
    }
    return 0;
}

int EnterDirectory(const char* path, int length) {
    memmove(Walk.done, path, static_cast<size_t>(length));
    Walk.done[length] = '\0';
    Walk.doneLength = length;
    return stat(length > 0 ? Walk.done : "/", &Walk.doneStatus) == 0 ? 0 : errno;
}

// A link's text takes the link's place in what is left to resolve; an absolute one starts again
// from the root.
int FollowLink(const char* rest) {
    if (++Walk.links > LinksFollowedMax) return ELOOP;
    char text[PATH_MAX];
    ssize_t length = readlink(Walk.entry, text, sizeof text - 1);
    if (length < 0) return errno;
    text[length] = '\0';
    char joined[sizeof Walk.pending];
    if (snprintf(joined, sizeof joined, "%s%s", text, rest) >= static_cast<int>(sizeof joined)) {
        return ENAMETOOLONG;
    }
    memcpy(Walk.pending, joined, strlen(joined) + 1);
    return IsAbsolutePath(text) ? EnterDirectory("", 0) : 0;
}

// Follows the list's link into TargetName one name at a time, as the system would, checking each
// step: every link on the way is ours or root's, and no directory on the way lets another user
// put something else in the place of what the walk passes through. A link that does not lead to a
// file yet gives the name the list is to be made under.
int FollowListLink(const char* name) {
    char here[PATH_MAX] = "";
    if (!IsAbsolutePath(name) && getcwd(here, sizeof here) == nullptr) return errno;
    if (snprintf(Walk.pending, sizeof Walk.pending, "%s/%s", here, name) >=
        static_cast<int>(sizeof Walk.pending)) {
        return ENAMETOOLONG;
    }
    Walk.links = 0;
    int failure = EnterDirectory("", 0);
    for (const char* rest = Walk.pending; failure == 0;) {
        while (*rest == PathSeparator) ++rest;
        if (*rest == '\0') return EISDIR;
        const char* end = rest + strcspn(rest, "/");
        int length = static_cast<int>(end - rest);
        const char* after = end + strspn(end, "/");
        if (IsDotOrDotDot(rest, length)) {
            if (IsDotDot(rest, length)) {
                const char* slash = strrchr(Walk.done, PathSeparator);
                failure =
                    EnterDirectory(Walk.done, slash ? static_cast<int>(slash - Walk.done) : 0);
            }
            rest = end;
            continue;
        }
        if (snprintf(Walk.entry, sizeof Walk.entry, "%s/%.*s", Walk.done, length, rest) >=
            static_cast<int>(sizeof Walk.entry)) {
            return ENAMETOOLONG;
        }
        struct stat status;
        bool exists = lstat(Walk.entry, &status) == 0;
        if (!exists && (errno != ENOENT || *after != '\0')) return errno;
        failure = WhyUnsafe(exists ? &status : nullptr);
        if (failure != 0) return failure;
        if (exists && S_ISLNK(status.st_mode)) {
            failure = FollowLink(end);
            rest = Walk.pending;
            continue;
        }
        if (*after == '\0') {
            snprintf(TargetName, sizeof TargetName, "%s", Walk.entry);
            return 0;
        }
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
        failure = EnterDirectory(Walk.entry, static_cast<int>(strlen(Walk.entry)));
        rest = end;
    }
    return failure;
}

// The file the list file's name stands for: itself, or the file a symbolic link names, so that a
// list file that is a link stays a link.
int ResolveTarget(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0 && S_ISLNK(status.st_mode)) return FollowListLink(name);
    if (snprintf(TargetName, sizeof TargetName, "%s", name) >=
        static_cast<int>(sizeof TargetName)) {
        return ENAMETOOLONG;
    }
    return 0;
}

// Creates the replacement beside TargetName under a name of this run's own: the target's name,
// ".new-", the process's number and a stamp from the clock. It is made with O_EXCL and O_NOFOLLOW,
// so that nothing already there (a user's own `jx.dat.new`, a link planted at the name) is ever
// written through or taken over: as no run of the program leaves that name to another, something
// found there was put there on purpose, and the rewrite stops. The signal handlers remove only
// the name this run created: the ending signals are held from the creation until the mark is
// set, so that a signal between the two neither leaves the new file behind nor removes a file
// that this run did not create.
int CreateReplacement(TextFile& file) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (snprintf(ReplacementName, sizeof ReplacementName, "%s.new-%ld-%lx", TargetName,
                 static_cast<long>(getpid()),
                 static_cast<unsigned long>(now.tv_sec) * 1000000000UL +
                     static_cast<unsigned long>(now.tv_nsec)) >=
        static_cast<int>(sizeof ReplacementName)) {
        return ENAMETOOLONG;
    }
    sigset_t ending, before;
    EndingSignalSet(ending);
    sigprocmask(SIG_BLOCK, &ending, &before);
    file.handle = OpenAt(AT_FDCWD, ReplacementName,
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int failure = file.handle >= 0 ? 0 : errno;
    if (failure == 0) ReplacementActive = 1;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (failure != 0) file.handle = NoHandle;
    return failure;
}

}  // namespace

int BeginReplacement(TextFile& file, const char* name) {
    // A replacement that a signal cuts short must be removed.
    CatchEndingSignals();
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
    return CreateReplacement(file);
}

int WriteBlock(TextFile& file, const char* data, long size) {
    return WriteAll(Fd(file.handle), data, size);
}

int CommitReplacement(TextFile& file) {
    if (fchmod(Fd(file.handle), TargetMode) != 0) return errno;
    if (TargetExisted && (TargetOwner != geteuid() || TargetGroup != getegid())) {
        // Only possible with the right privileges; a plain user keeps the file as their own.
        (void)!fchown(Fd(file.handle), TargetOwner, TargetGroup);
    }
    if (fsync(Fd(file.handle)) != 0) return errno;
    int handle = Fd(file.handle);
    file.handle = NoHandle;
    if (close(handle) != 0) return errno;
    if (rename(ReplacementName, TargetName) != 0) return errno;
    ReplacementActive = 0;
    // The rename itself reaches the disk with the directory.
    char directory[PATH_MAX];
    DirectoryOf(TargetName, directory, sizeof directory);
    int directoryHandle = OpenAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    // The lock is taken on the directory the rewrite happens in, which every rewrite of the list
    // uses and which, unlike the list file, is never replaced: for a list that is a link, the
    // directory of the file it names, so that two lists that are links to one file exclude each
    // other.
    // A link that leads nowhere usable (a loop, a missing directory) is reported by the read or the
    // rewrite that meets it; until then the lock sits beside the list's name.
    int failure = ResolveTarget(name);
    if (failure == UnsafeLink) return failure;
    char directory[PATH_MAX];
    DirectoryOf(failure == 0 ? TargetName : name, directory, sizeof directory);
    LockHandle = OpenAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

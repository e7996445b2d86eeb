// The executable's own path on Linux. The name the program was started by (AT_EXECFN) serves when
// it is a plain absolute path whose last name is the executable itself, no link to it: the list
// beside that name is then the one beside the executable, whatever links lead to its directory,
// and one lstat costs a fraction of what /proc/self/exe does (the kernel makes up /proc/PID for
// every new process, and it is the dearest call of a lookup). Otherwise /proc names it resolved;
// without /proc the name it was started by serves, resolved against the directory it started in
// (still the current one), so that both ways give the same list. A name that does not resolve,
// such as a descriptor's name under /dev/fd, tells nothing: the argument list's own first word
// never serves, since a relative one would put the list in the current directory.
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix.h"

namespace {

// True for an absolute path without "." or ".." among its names and without doubled separators,
// so that it reads as the real path would, links aside.
bool PlainAbsolutePath(const char* path) {
    if (path[0] != '/') return false;
    for (const char* name = path + 1;; ++name) {
        const char* end = strchrnul(name, '/');
        size_t length = static_cast<size_t>(end - name);
        if (length == 0 || IsDotOrDotDot(name, static_cast<int>(length))) return false;
        if (*end == '\0') return true;
        name = end;
    }
}

bool StartedByItsOwnName(const char* started) {
    if (started == nullptr || strlen(started) >= PATH_MAX || !PlainAbsolutePath(started))
        return false;
    struct stat facts;
    return lstat(started, &facts) == 0 && S_ISREG(facts.st_mode);
}

}  // namespace

// The name the program was started by lies with its arguments, which stay as they are: it serves
// where it lies, and `room` is not touched.
const char* ReadOwnPath(char* room) {
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (StartedByItsOwnName(started)) return started;
    ssize_t length = readlink("/proc/self/exe", room, PATH_MAX - 1);
    room[length > 0 ? length : 0] = '\0';
    if (length > 0) return room;
    if (started == nullptr || started[0] == '\0' || realpath(started, room) == nullptr)
        room[0] = '\0';
    return room;
}

// The executable's own path on Linux. /proc names it resolved. Without /proc the name the program
// was started by (AT_EXECFN) serves, resolved against the directory it started in (still the
// current one), so that both ways give the same list. A name that does not resolve, such as a
// descriptor's name under /dev/fd, tells nothing: the argument list's own first word never
// serves, since a relative one would put the list in the current directory.
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/posix.h"

void ReadOwnPath(char* path) {
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX - 1);
    path[length > 0 ? length : 0] = '\0';
    if (length > 0) return;
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (started == nullptr || started[0] == '\0' || realpath(started, path) == nullptr) {
        path[0] = '\0';
    }
}

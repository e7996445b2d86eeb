// The directory that typed relative paths start from, as a POSIX shell keeps it in $PWD: after
// `cd` through a link, ".." in a typed path leaves by the way the user came, as `cd ..` does.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {

// True when `path` is absolute and holds no "." or ".." name, as POSIX asks of $PWD.
bool IsPlainAbsolute(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    for (const char* name = path; *name != '\0';) {
        while (*name == '/') ++name;
        const char* end = strchrnul(name, '/');
        long length = end - name;
        if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
            return false;
        }
        name = end;
    }
    return true;
}

}  // namespace

int GetTypedPathBase(char* buffer, int capacity, int& length) {
    const char* pwd = getenv("PWD");
    size_t pwdLength = pwd != nullptr ? strlen(pwd) : 0;
    bool usable = IsPlainAbsolute(pwd) && pwdLength < static_cast<size_t>(capacity);
    if (usable && NamesCurrentDir(pwd)) {
        memcpy(buffer, pwd, pwdLength + 1);
        length = static_cast<int>(pwdLength);
        return 0;
    }
    int failure = GetCurrentDir(buffer, capacity, length);
    // A directory removed under the shell has no name left for the system, while $PWD still
    // gives the one the user knows it by, which no longer names anything either.
    struct stat status;
    if (failure == ErrorNotFound && usable && stat(pwd, &status) != 0 && errno == ENOENT) {
        memcpy(buffer, pwd, pwdLength + 1);
        length = static_cast<int>(pwdLength);
        return 0;
    }
    return failure;
}

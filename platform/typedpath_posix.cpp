// The directory that typed relative paths start from, as a POSIX shell keeps it in $PWD: after
// `cd` through a link, ".." in a typed path leaves by the way the user came, as `cd ..` does.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

int GetTypedPathBase(char* buffer, int capacity, int& length) {
    int pwdLength = 0;
    const char* pwd = ShellCurrentDir(pwdLength);
    if (pwd != nullptr && pwdLength < capacity) {
        memcpy(buffer, pwd, static_cast<size_t>(pwdLength) + 1);
        length = pwdLength;
        return 0;
    }
    int failure = GetCurrentDir(buffer, capacity, length);
    // A directory removed under the shell has no name left for the system, while $PWD still
    // gives the one the user knows it by, which no longer names anything either.
    pwd = getenv("PWD");
    if (failure != ErrorNotFound || pwd == nullptr) return failure;
    size_t removedLength = strlen(pwd);
    struct stat status;
    if (removedLength < static_cast<size_t>(capacity) &&
        IsPlainAbsolutePath(pwd, static_cast<int>(removedLength)) && stat(pwd, &status) != 0 &&
        errno == ENOENT) {
        memcpy(buffer, pwd, removedLength + 1);
        length = static_cast<int>(removedLength);
        return 0;
    }
    return failure;
}

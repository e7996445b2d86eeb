// The locale and the terminal type on POSIX: nl_langinfo for the character set, and the compiled
// terminfo entry of TERM for cursor addressing, read directly (its header and one string offset).
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

namespace {

// The locale's name as the C library would choose it: the first of these that is set.
const char* LocaleName() {
    static constexpr const char* Variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : Variables) {
        const char* value = getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

// The 16-bit little-endian number at `offset` of a terminfo entry.
int Short(const unsigned char* entry, int offset) {
    return static_cast<short>(entry[offset] | (entry[offset + 1] << 8));
}

// What an entry says about cursor addressing ("cup", string capability 10): 1 it has it, 0 it
// lacks it, -1 when the bytes are no entry this reader knows.
int EntryHasCup(const unsigned char* entry, int size) {
    constexpr int LegacyMagic = 0432, WideNumbersMagic = 01036, CupIndex = 10;
    if (size < 12) return -1;
    int magic = Short(entry, 0);
    if (magic != LegacyMagic && magic != WideNumbersMagic) return -1;
    int names = Short(entry, 2), booleans = Short(entry, 4), numbers = Short(entry, 6),
        strings = Short(entry, 8);
    if (names < 0 || booleans < 0 || numbers < 0 || strings < 0) return -1;
    int offset = 12 + names + booleans;
    offset += offset % 2;  // the numbers start on an even byte
    offset += numbers * (magic == WideNumbersMagic ? 4 : 2);
    if (strings <= CupIndex) return 0;
    if (offset + 2 * CupIndex + 2 > size) return -1;
    // A negative offset marks a capability that is absent or cancelled.
    return Short(entry, offset + 2 * CupIndex) >= 0 ? 1 : 0;
}

// Looks for TERM's entry in one terminfo directory: under its first letter, or the letter's
// hexadecimal code as some systems file them.
int DirectoryHasCup(const char* directory, const char* term) {
    char path[4096];
    static constexpr const char* Forms[] = {"%s/%c/%s", "%s/%02x/%s"};
    for (const char* form : Forms) {
        int length = snprintf(path, sizeof path, form, directory, term[0], term);
        if (length <= 0 || length >= static_cast<int>(sizeof path)) continue;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        unsigned char entry[4096];
        ssize_t size = read(fd, entry, sizeof entry);
        close(fd);
        return EntryHasCup(entry, size > 0 ? static_cast<int>(size) : 0);
    }
    return -1;
}

// The directories terminfo is searched in, in the order the curses library searches them.
int TermHasCup(const char* term) {
    const char* terminfo = getenv("TERMINFO");
    if (terminfo != nullptr && terminfo[0] != '\0') {
        int found = DirectoryHasCup(terminfo, term);
        if (found >= 0) return found;
    }
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        char own[4096];
        if (snprintf(own, sizeof own, "%s/.terminfo", home) < static_cast<int>(sizeof own)) {
            int found = DirectoryHasCup(own, term);
            if (found >= 0) return found;
        }
    }
    const char* list = getenv("TERMINFO_DIRS");
    if (list != nullptr) {
        char directory[4096];
        while (*list != '\0') {
            size_t length = strcspn(list, ":");
            if (length > 0 && length < sizeof directory) {
                memcpy(directory, list, length);
                directory[length] = '\0';
                int found = DirectoryHasCup(directory, term);
                if (found >= 0) return found;
            }
            list += length + (list[length] == ':');
        }
    }
    static constexpr const char* System[] = {"/etc/terminfo", "/lib/terminfo",
                                             "/usr/share/terminfo"};
    for (const char* directory : System) {
        int found = DirectoryHasCup(directory, term);
        if (found >= 0) return found;
    }
    return -1;
}

}  // namespace

bool LocaleIsUtf8() {
    bool utf8;
    // A C library that takes any locale name, defined or not, tells nothing by its character set:
    // musl does, and calls every locale but C and POSIX UTF-8. There, as for a locale that is not
    // installed, the name says what the terminal was set up for.
    if (setlocale(LC_CTYPE, "") != nullptr &&
        setlocale(LC_CTYPE, "jx.undefined-locale") == nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
    } else {
        const char* name = LocaleName();
        utf8 = strcasestr(name, "UTF-8") != nullptr || strcasestr(name, "UTF8") != nullptr;
    }
    // Nothing else in the program reads the locale: it stays the C locale as it started.
    setlocale(LC_CTYPE, "C");
    return utf8;
}

bool TerminalAddressesCursor() {
    const char* term = getenv("TERM");
    if (term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0) return false;
    // A type that names a path is no terminfo name; an unknown type is taken to be a usual one.
    if (strchr(term, '/') != nullptr || term[0] == '.') return true;
    return TermHasCup(term) != 0;
}

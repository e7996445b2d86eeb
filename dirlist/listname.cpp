// Where the list file lives: beside the executable, under its name with "dat" for its extension,
// or in the user's data directory when the executable's directory is not the user's to write.
#include <cstring>

#include "dirlist/listfile.h"

namespace {

// A separator, the program's own folder in a data directory, and a separator.
constexpr char ProgramFolder[] = {PathSeparator, 'j', 'x', PathSeparator, '\0'};

// Appends to `path`; false, with `path` as it was, when the text does not fit: a name cut short
// could name another file.
bool AppendToPath(PathString& path, const char* text, int length) {
    if (length > PathCapacity - path.length) return false;
    memcpy(path.text + path.length, text, static_cast<size_t>(length));
    path.length += length;
    path.text[path.length] = '\0';
    return true;
}

bool AppendToPath(PathString& path, const char* text) {
    return AppendToPath(path, text, static_cast<int>(strlen(text)));
}

// Appends the list file's own name for an executable named `name`: "dat" in place of its
// extension, or ".dat" appended when it has none; "jx.dat" when the executable is unknown.
bool AppendListName(PathString& path, const char* name) {
    if (name[0] == '\0') name = "jx";
    // A leading dot marks a hidden file, not an extension.
    const char* dot = strrchr(name, '.');
    if (dot == name) dot = nullptr;
    int kept = dot ? static_cast<int>(dot - name) + 1 : static_cast<int>(strlen(name));
    return AppendToPath(path, name, kept) && (dot != nullptr || AppendToPath(path, ".")) &&
           AppendToPath(path, "dat");
}

// The data place, the program's folder and the list's name for the executable `name` in `path`,
// when the place's base is an absolute path and the whole fits. Separators at the end of the base
// are dropped, so that a base of "/" gives no doubled one.
bool StoreUnder(PathString& path, const DataPlace& place, const char* name) {
    if (place.base == nullptr || !IsAbsolutePath(place.base)) return false;
    int length = static_cast<int>(strlen(place.base));
    while (length > 0 && place.base[length - 1] == PathSeparator) --length;
    if (length > PathCapacity) return false;
    StorePath(path, place.base, length);
    return AppendToPath(path, place.below) && AppendToPath(path, ProgramFolder) &&
           AppendListName(path, name);
}

// Where the list of a system-wide install lives: the user's data directory. A place too long for
// the whole name is passed over, never cut.
bool StoreInDataDirectory(PathString& path, const char* name) {
    DataPlace place;
    for (int n = 0; UserDataPlace(n, place); ++n) {
        if (StoreUnder(path, place, name)) return true;
    }
    return false;
}

// The list beside the executable, when its full path is known (never relative to the current
// directory) and the whole fits; `directoryLength` counts the executable's directory with its
// separator.
bool StoreBeside(PathString& path, const char* executable, int directoryLength) {
    if (!IsAbsolutePath(executable) || directoryLength > PathCapacity) return false;
    StorePath(path, executable, directoryLength);
    return AppendListName(path, executable + directoryLength);
}

// True when the user may write the directory that the first `length` bytes of `path` name. The
// byte after them is a NUL for the question and then put back: the path is not copied.
bool PrefixWritable(PathString& path, int length) {
    char after = path.text[length];
    path.text[length] = '\0';
    bool writable = DirectoryWritable(path.text);
    path.text[length] = after;
    return writable;
}

// A list beside the executable that can still be read, while the data directory holds none yet,
// is one the user made and now finds unused: the executable's folder was made read-only, or the
// program was installed for everyone. Saying so costs a lookup in such an install one failed open;
// it is said until the data directory's list is made.
void ReportListBesideUnused(const char* executable, int directoryLength) {
    PathString besideName;
    if (!StoreBeside(besideName, executable, directoryLength)) return;
    TextFile besideFile;
    if (OpenForReading(besideFile, besideName.text) != 0) return;
    CloseFile(besideFile);
    DirFacts facts;
    if (PathFacts(ListFileName.text, facts) != ErrorNotFound) return;
    WriteError("jx: the list beside the program, ");
    WriteErrorName(besideName.text, besideName.length);
    WriteError(", is not used, as its folder cannot be written; the list is ");
    WriteErrorName(ListFileName.text, ListFileName.length);
    WriteError("\n");
}

}  // namespace

void BuildListFileName(const char* executable) {
    const char* slash = strrchr(executable, PathSeparator);
    int directoryLength = slash ? static_cast<int>(slash - executable) + 1 : 0;
    const char* name = executable + directoryLength;
    bool beside = StoreBeside(ListFileName, executable, directoryLength);
    // The directory without its last separator, unless that separator is the root's ("/",
    // "C:\"): a bare "C:" names the current directory of the drive.
    bool root = directoryLength == DrivePrefixLength + 1;
    if (beside && PrefixWritable(ListFileName, root ? directoryLength : directoryLength - 1)) {
        return;
    }
    // A system-wide install, or an executable the system could not name: the user's data
    // directory. Without one, a list beside the executable is still read; with neither, there is
    // no list.
    if (StoreInDataDirectory(ListFileName, name)) {
        if (beside) ReportListBesideUnused(executable, directoryLength);
        return;
    }
    if (!beside || !StoreBeside(ListFileName, executable, directoryLength))
        StorePath(ListFileName, "", 0);
}

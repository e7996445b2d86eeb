// Where the list file lives: beside the executable, under its name with "dat" for its extension,
// or in the user's data directory when the executable's directory is not the user's to write.
#include <cstring>

#include "dirlist/listfile.h"

namespace {

// A separator, the program's own folder in a data directory, and a separator.
constexpr char ProgramFolder[] = {PathSeparator, 'j', 'x', PathSeparator, '\0'};

// Appends to `path`; false, with `path` as it was, when the text does not fit: a name cut short
// could name another file.
bool Append(PathString& path, const char* text, int length) {
    if (length > PathCapacity - path.length) return false;
    memcpy(path.text + path.length, text, static_cast<size_t>(length));
    path.length += length;
    path.text[path.length] = '\0';
    return true;
}

bool Append(PathString& path, const char* text) {
    return Append(path, text, static_cast<int>(strlen(text)));
}

// The data place, the program's folder and `name` in `path`, when the place's base is an absolute
// path and the whole fits. Separators at the end of the base are dropped, so that a base of "/"
// gives no doubled one.
bool StoreUnder(PathString& path, const DataPlace& place, const PathString& name) {
    if (place.base == nullptr || !IsAbsolutePath(place.base)) return false;
    int length = static_cast<int>(strlen(place.base));
    while (length > 0 && place.base[length - 1] == PathSeparator) --length;
    if (length > PathCapacity) return false;
    StorePath(path, place.base, length);
    return Append(path, place.below) && Append(path, ProgramFolder) &&
           Append(path, name.text, name.length);
}

// Where the list of a system-wide install lives: the user's data directory. A place too long for
// the whole name is passed over, never cut.
bool StoreInDataDirectory(PathString& path, const PathString& name) {
    DataPlace place;
    for (int n = 0; UserDataPlace(n, place); ++n) {
        if (StoreUnder(path, place, name)) return true;
    }
    return false;
}

// The list file's own name: the executable's with "dat" in place of its extension, or ".dat"
// appended when it has none; "jx.dat" when the executable is unknown.
void ListNameOf(const char* executableName, PathString& listName) {
    if (executableName[0] == '\0') executableName = "jx";
    int length = static_cast<int>(strlen(executableName));
    // A leading dot marks a hidden file, not an extension.
    const char* dot = strrchr(executableName, '.');
    if (dot == executableName) dot = nullptr;
    StorePath(listName, executableName, dot ? static_cast<int>(dot - executableName) + 1 : length);
    if (dot == nullptr) Append(listName, ".");
    Append(listName, "dat");
}

}  // namespace

void BuildListFileName(const char* executable) {
    const char* slash = strrchr(executable, PathSeparator);
    PathString listName;
    ListNameOf(slash ? slash + 1 : executable, listName);
    // Beside an executable whose full path is known; never relative to the current directory.
    PathString beside;
    int directoryLength = slash ? static_cast<int>(slash - executable) + 1 : 0;
    StorePath(beside, executable, directoryLength);
    if (!IsAbsolutePath(executable) || directoryLength > PathCapacity ||
        !Append(beside, listName.text, listName.length)) {
        StorePath(beside, "", 0);
    } else {
        // The directory without its last separator, unless that separator is the root's ("/",
        // "C:\"): a bare "C:" names the current directory of the drive.
        PathString directory;
        bool root = directoryLength == DrivePrefixLength + 1;
        StorePath(directory, executable, root ? directoryLength : directoryLength - 1);
        if (DirectoryWritable(directory.text)) {
            StorePath(ListFileName, beside.text, beside.length);
            return;
        }
    }
    // A system-wide install, or an executable the system could not name: the user's data
    // directory. Without one, a list beside the executable is still read; with neither, there is
    // no list.
    PathString data;
    const PathString& chosen = StoreInDataDirectory(data, listName) ? data : beside;
    StorePath(ListFileName, chosen.text, chosen.length);
}

// The shape of a path on Windows, found through the include path the build sets for this platform
// (platform/dos.h includes it). A drive prefix ("C:") comes first, "\" separates the names and the
// root is "C:\"; a path is absolute when it names its drive and starts at that drive's root, or
// when it names a server ("\\server\share"). Names are compared without regard to case, as the
// system compares them.
#pragma once

inline constexpr char PathSeparator = '\\';
inline constexpr int DrivePrefixLength = 2;

// The longest path the system's classic calls take is 259 UTF-16 units; in UTF-8 a unit takes at
// most 3 bytes (a pair of units, 4), so that no path the system can use is ever cut short.
inline constexpr int PathCapacity = 3 * 259;

inline constexpr bool PathsIgnoreCase = true;

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

inline bool IsAbsolutePath(const char* path) {
    if (IsPathSeparator(path[0])) return IsPathSeparator(path[1]);
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && IsPathSeparator(path[2]);
}

// What a path takes of the system's limit on a directory it can change to: its UTF-16 units (one
// for each UTF-8 sequence, two for one of four bytes). SetCurrentDirectory takes at most MAX_PATH
// units with the separator it appends and the NUL, and cmd.exe's cd is held to the same.
inline int PathUnits(const char* text, int length) {
    int units = 0;
    for (int i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}
inline constexpr int CurrentDirUnitsMax = 260 - 2;

namespace pathshape {

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the `length` bytes at `text` spell `word` in any case.
inline bool Spells(const char* text, int length, const char* word) {
    int i = 0;
    for (; i < length && word[i] != '\0'; ++i) {
        if (Upper(text[i]) != word[i]) return false;
    }
    return i == length && word[i] == '\0';
}

// The devices every folder seems to hold: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
inline bool IsDeviceName(const char* text, int length) {
    if (Spells(text, length, "CON") || Spells(text, length, "PRN") || Spells(text, length, "AUX") ||
        Spells(text, length, "NUL")) {
        return true;
    }
    return length == 4 && (Spells(text, 3, "COM") || Spells(text, 3, "LPT")) && text[3] >= '1' &&
           text[3] <= '9';
}

}  // namespace pathshape

// The system's path rules drop a name's trailing dots and blanks, and take a device's name (with
// any extension, and blanks before it) for the device: a directory named so can be listed, but
// never opened or made current by that name.
inline bool NameAddressable(const char* name, int length) {
    if (length == 0 || name[length - 1] == '.' || name[length - 1] == ' ') {
        return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
    }
    int stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    return !pathshape::IsDeviceName(name, stem);
}

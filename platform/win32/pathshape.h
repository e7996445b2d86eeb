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

// No name can hold an LF, so in the list file an LF alone ends a line too, as in a list written by
// a tool or an editor that ends its lines so.
inline constexpr bool LineFeedEndsLines = true;

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

inline bool IsAbsolutePath(const char* path) {
    if (IsPathSeparator(path[0])) return IsPathSeparator(path[1]);
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && IsPathSeparator(path[2]);
}

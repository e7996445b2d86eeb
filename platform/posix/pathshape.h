// The shape of a path on POSIX systems, found through the include path the build sets for this
// platform (platform/dos.h includes it). There are no drives, so the prefix is empty, the root is
// "/", and a path is absolute when it begins with one.
#pragma once

#include <climits>

inline constexpr char PathSeparator = '/';
inline constexpr int DrivePrefixLength = 0;

// The system's own path limit, so that no path the system can use is ever cut short.
inline constexpr int PathCapacity = PATH_MAX - 1;

// A typed path separates its names with the one separator.
inline bool IsPathSeparator(char c) { return c == PathSeparator; }

inline bool IsAbsolutePath(const char* path) { return path[0] == PathSeparator; }

// Names are told apart by case: "/home/Ann" and "/home/ann" are two directories.
inline constexpr bool PathsIgnoreCase = false;

// What a path takes of the system's limit on a directory it can change to, and that limit: the
// path's bytes, up to the limit of every path.
inline int PathUnits(const char*, int length) { return length; }
inline constexpr int CurrentDirUnitsMax = PathCapacity;

// Every name but "." and ".." addresses the entry that has it.
inline bool NameAddressable(const char*, int) { return true; }

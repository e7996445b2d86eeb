/*
 * Runs AbsolutePath over a table of base directories and typed names, comparing the return value
 * and, where the path fits, its bytes, length and closing NUL.
 */
#include "dirlist/listedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct PathCase {
    const char* base;
    std::string typed;
    std::string absolute;  // empty: too long
};

// A name made absolute against the current directory and cleaned as cd takes it.
TEST(AbsolutePath, AsCdTakesIt) {
    // Below "/" this makes PathCapacity - 1 bytes; below "/x" it makes 3 + PathCapacity - 2, one
    // more than PathCapacity.
    const std::string longName(PathCapacity - 2, 'n');  // fits below the root only
    // The last row must be refused although its ".." would bring the result back to "/x": the
    // length counts as soon as the name is added.
    const PathCase cases[] = {
        {"/home/ann", "src", "/home/ann/src"},
        {"/home/ann", ".", "/home/ann"},
        {"/home/ann", "./src/./lib/", "/home/ann/src/lib"},
        {"/home/ann", "src//lib", "/home/ann/src/lib"},
        {"/home/ann", "..", "/home"},
        {"/home/ann", "../bob/src", "/home/bob/src"},
        {"/home/ann", "../../../..", "/"},
        {"/home/ann", "src/../lib", "/home/ann/lib"},
        {"/", "etc", "/etc"},
        {"/", "..", "/"},
        {"/home/ann", "/srv//www/", "/srv/www"},
        {"/home/ann", "/", "/"},
        {"/home/ann", "//", "/"},
        {"/home/ann", "/a/./b/../c", "/a/c"},
        {"/home/ann", "...", "/home/ann/..."},
        {"/home/ann", "sp ace/ ", "/home/ann/sp ace/ "},
        {"/x", longName, ""},
        {"/", longName, "/" + longName},
        {"/x", longName + "/..", ""},
    };
    for (const PathCase& c : cases) {
        PathString base, path;
        StorePath(base, c.base, static_cast<int>(strlen(c.base)));
        bool fits = AbsolutePath(base, c.typed.c_str(), static_cast<int>(c.typed.size()), path);
        // An empty string can mark refusal because the shortest path that fits is "/".
        if (c.absolute.empty()) {
            EXPECT_FALSE(fits) << c.typed.substr(0, 40);
            continue;
        }
        ASSERT_TRUE(fits) << c.base << " + " << c.typed.substr(0, 40);
        EXPECT_EQ(std::string(path.text, static_cast<size_t>(path.length)), c.absolute)
            << c.base << " + " << c.typed;
        // The comparison above goes by length alone, so the terminator needs its own check.
        EXPECT_EQ(path.text[path.length], '\0');
    }
}

}  // namespace

// The Windows platform on real files, run under wine in CI: the list file's rewrite with its
// attributes and a reader holding it, the scan of a real tree, the refresh's subtree rule, the
// changes of drive and directory, the list's place, standard output as Windows text, and the
// error table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dirlist/dirtables.h"
#include "dirlist/listedit.h"
#include "dirlist/listfile.h"
#include "dirlist/refresh.h"
#include "dirlist/skiplist.h"
#include "dirlist/treescan.h"
#include "platform/dos.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(units));
    return wide;
}

std::string Utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A folder of its own for one test, removed afterwards, read-only bits and all.
class WinTempDir {
  public:
    WinTempDir() {
        wchar_t name[64];
        swprintf(name, 64, L"jx-test-%lu-%lu", GetCurrentProcessId(), ++Counter);
        path_ = fs::temp_directory_path() / name;
        fs::create_directories(path_);
    }
    ~WinTempDir() {
        std::error_code ignored;
        for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    std::string text() const { return Utf8(path_); }

  private:
    static inline unsigned long Counter = 0;
    fs::path path_;
};

std::string ReadBytes(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(file);
    bytes.resize(got);
    return bytes;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void UseListFile(const fs::path& path) {
    std::string name = Utf8(path);
    StorePath(ListFileName, name.data(), static_cast<int>(name.size()));
}

void Fill(PathTable& table, const std::vector<std::string>& texts) {
    ClearTable(table);
    for (const std::string& text : texts)
        AddEntry(table, text.data(), static_cast<int>(text.size()));
}

std::vector<std::string> Entries(const PathTable& table) {
    std::vector<std::string> texts;
    for (int i = 1; i <= table.count; ++i)
        texts.emplace_back(EntryText(table, i), EntryLength(table, i));
    return texts;
}

std::string CurrentDirectory() {
    char now[PathCapacity + 1];
    int length = 0;
    EXPECT_EQ(0, GetCurrentDir(now, sizeof now, length));
    return std::string(now, static_cast<size_t>(length));
}

constexpr DWORD Kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

SkipList NoSkips;

}  // namespace

// Read-only, hidden and system survive the rewrite, which adds the archive bit; a new list has
// the archive bit alone. The names are stored as UTF-8 with CR LF, the bare drive of a root's scan
// left out.
TEST(WinListFile, RewriteKeepsAttributes) {
    struct Case {
        DWORD before;  // 0: no list file yet
        const char* what;
    };
    const Case cases[] = {
        {0, "new list"},
        {FILE_ATTRIBUTE_NORMAL, "plain"},
        {FILE_ATTRIBUTE_READONLY, "read-only"},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "hidden and system"},
        {Kept, "all three"},
    };
    for (const Case& c : cases) {
        WinTempDir dir;
        fs::path list = dir.path() / "JX.dat";
        if (c.before != 0) {
            WriteBytes(list, "Z:\\OLD\r\n");
            ASSERT_TRUE(SetFileAttributesW(list.c_str(), c.before)) << c.what;
        }
        UseListFile(list);
        Fill(KnownDirs, {"C:\\K\u00e9pt"});
        Fill(ScanDirs, {"C:", "C:\\NEW"});
        EXPECT_EQ(2, WriteDirList(KnownDirs, 1, ScanDirs, 2)) << c.what;
        EXPECT_EQ("C:\\K\u00e9pt\r\nC:\\NEW\r\n", ReadBytes(list)) << c.what;
        DWORD after = GetFileAttributesW(list.c_str());
        DWORD expected =
            (c.before == FILE_ATTRIBUTE_NORMAL ? 0 : (c.before & Kept)) | FILE_ATTRIBUTE_ARCHIVE;
        EXPECT_EQ(expected, after & (Kept | FILE_ATTRIBUTE_ARCHIVE)) << c.what;
        // No replacement is left, under whatever name the run gave it.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            EXPECT_NE(entry.path().filename().wstring().rfind(L"JX.dat.new", 0), 0u) << c.what;
        }
    }
}

// A reader holds the old list (with delete sharing, as every reader opens it) while the rewrite
// commits: the rename waits for it and then replaces the list whole.
TEST(WinListFile, RewriteWaitsForAReader) {
    WinTempDir dir;
    fs::path list = dir.path() / "JX.dat";
    WriteBytes(list, "C:\\OLD\r\n");
    UseListFile(list);
    TextFile reader;
    ASSERT_EQ(0, OpenForReading(reader, ListFileName.text));
    std::thread release([&reader] {
        Sleep(300);
        CloseFile(reader);
    });
    Fill(KnownDirs, {});
    Fill(ScanDirs, {"C:\\NEW"});
    WriteDirList(KnownDirs, 0, ScanDirs, 1);
    release.join();
    EXPECT_EQ("C:\\NEW\r\n", ReadBytes(list));
}

// A list that is not there, or whose folder is not there, loads as empty without an error; one
// the lines of the file fill is read back with its CR LF, an LF alone part of a name.
TEST(WinListFile, LoadsWhatIsThere) {
    WinTempDir dir;
    for (const fs::path& list : {dir.path() / "JX.dat", dir.path() / "nofolder" / "JX.dat"}) {
        UseListFile(list);
        Fill(KnownDirs, {"X"});
        EXPECT_EQ(0, LoadDirList(KnownDirs)) << Utf8(list);
        EXPECT_EQ(0, KnownDirs.count) << Utf8(list);
    }
    fs::path list = dir.path() / "JX.dat";
    WriteBytes(list, "C:\\TURBOC\r\nD:\\Ünïcode\r\nC:\\A\nB\r\n");
    UseListFile(list);
    EXPECT_EQ(0, LoadDirList(KnownDirs));
    EXPECT_EQ((std::vector<std::string>{"C:\\TURBOC", "D:\\Ünïcode", "C:\\A\nB"}),
              Entries(KnownDirs));
}

// The scan lists directories only, breadth-first, as UTF-8; directories with the hidden
// attribute and names beginning with "." are left out, with everything below them.
TEST(WinTreeScan, RealTree) {
    WinTempDir dir;
    for (const char* sub :
         {"Lib", "Lib\\Deep", "Include", "\u00dcn\u00efcode", "Hidden\\Below", ".dot\\Below"}) {
        fs::create_directories(dir.path() / fs::path(Wide(sub)));
    }
    WriteBytes(dir.path() / "file.txt", "x");
    ASSERT_TRUE(SetFileAttributesW((dir.path() / "Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
    PathString start;
    StorePath(start, dir.text().data(), static_cast<int>(dir.text().size()));
    ASSERT_EQ(0, ScanTree(start, NoSkips, ScanDirs));
    std::vector<std::string> found = Entries(ScanDirs);
    ASSERT_EQ(5u, found.size());
    EXPECT_EQ(dir.text(), found[0]);
    EXPECT_EQ((std::set<std::string>{dir.text() + "\\Lib", dir.text() + "\\Include",
                                     dir.text() + "\\\u00dcn\u00efcode"}),
              std::set<std::string>(found.begin() + 1, found.begin() + 4));
    EXPECT_EQ(dir.text() + "\\Lib\\Deep", found[4]);
}

// The skip list with Windows names: a pattern holding a backslash matches the whole path, which
// it writes as the system does (the backslash escapes nothing here), and names match without
// regard to case.
TEST(WinTreeScan, SkipList) {
    WinTempDir dir;
    for (const char* sub : {"Node_Modules\\x", "skipme\\y", "Build7", "keep\\Build8", "keep\\b"}) {
        fs::create_directories(dir.path() / fs::path(Wide(sub)));
    }
    // A pattern may write the separator as "/", which the system takes for "\".
    std::string slashed = dir.text();
    for (char& c : slashed) c = c == '\\' ? '/' : c;
    std::string patterns =
        "node_modules\r\n" + slashed + "/SKIPME\r\nbuild?\r\n" + slashed + "/keep/b*/\r\n";
    static SkipList skips;
    memcpy(skips.text, patterns.data(), patterns.size());
    ASSERT_TRUE(ParseSkipList(skips, static_cast<int>(patterns.size())));
    PathString start;
    StorePath(start, dir.text().data(), static_cast<int>(dir.text().size()));
    ASSERT_EQ(0, ScanTree(start, skips, ScanDirs));
    std::vector<std::string> found = Entries(ScanDirs);
    EXPECT_EQ((std::set<std::string>{dir.text(), dir.text() + "\\keep"}),
              std::set<std::string>(found.begin(), found.end()));
}

// A scan of a drive's root starts with the bare drive, so that the list names "C:\WINDOWS" and
// not "C:\\WINDOWS"; a directory that is not there is the system's error.
TEST(WinTreeScan, RootAndMissingStart) {
    PathString start;
    StorePath(start, "C:\\", 3);
    ASSERT_EQ(0, ScanTree(start, NoSkips, ScanDirs));
    ASSERT_GE(ScanDirs.count, 2);
    EXPECT_EQ("C:", std::string(EntryText(ScanDirs, 1), EntryLength(ScanDirs, 1)));
    EXPECT_EQ("C:\\", std::string(EntryText(ScanDirs, 2), 3));
    EXPECT_NE('\\', EntryText(ScanDirs, 2)[3]);
    WinTempDir dir;
    std::string missing = dir.text() + "\\Missing";
    StorePath(start, missing.data(), static_cast<int>(missing.size()));
    int failure = ScanTree(start, NoSkips, ScanDirs);
    EXPECT_EQ(PathNotFound, DosErrorCode(failure, FileOperation::ListDirectory)) << failure;
}

// The system compares names without regard to case, and the current directory keeps the case it
// was typed in: the refresh drops a subtree's entries whatever their case, and keeps a sibling
// that merely begins with the same letters.
TEST(WinRefresh, SubtreeFoldsCase) {
    Fill(KnownDirs, {"Z:\\TMP\\Tree", "z:\\tmp\\tree\\Lib", "Z:\\Tmp\\TREE\\lib\\deep",
                     "Z:\\TMP\\TreeX", "Z:\\TMP\\Other", "C:\\TMP\\TREE"});
    PathString top;
    StorePath(top, "z:\\tmp\\TREE", 11);
    PruneSubtree(KnownDirs, top);
    EXPECT_EQ((std::vector<std::string>{"Z:\\TMP\\TreeX", "Z:\\TMP\\Other", "C:\\TMP\\TREE"}),
              Entries(KnownDirs));
    // The root of a drive holds everything on it, in either case.
    Fill(KnownDirs, {"z:\\A", "Z:\\B\\C", "C:\\D"});
    StorePath(top, "Z:\\", 3);
    PruneSubtree(KnownDirs, top);
    EXPECT_EQ((std::vector<std::string>{"C:\\D"}), Entries(KnownDirs));
}

// Paths compare as the system compares names: every letter in either case, "/" for "\", a
// separator at the end aside; a sibling that begins with the same letters is not below.
TEST(WinPaths, ComparedAsTheSystemComparesNames) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
        bool within;  // b within a
    };
    const Case cases[] = {
        {"Z:\\TMP\\X\\PROJECTS", "Z:\\tmp\\x\\projects", true, true},
        {"C:\\CAF\u00c9", "c:\\caf\u00e9", true, true},
        {"C:\\\u0391\u03a9", "C:\\\u03b1\u03c9\\below", false, true},
        {"C:/work/x", "C:\\work\\x", true, true},
        {"C:\\work\\", "C:\\work", true, true},
        {"C:\\", "c:\\anything\\below", false, true},
        {"C:\\src", "C:\\srcx", false, false},
        {"C:\\src\\deep", "C:\\src", false, false},
        {"C:\\caf\u00e9", "C:\\cafe", false, false},
        {"\\\\server\\share", "\\\\SERVER\\Share\\dir", false, true},
    };
    for (const Case& c : cases) {
        int a = static_cast<int>(strlen(c.a)), b = static_cast<int>(strlen(c.b));
        EXPECT_EQ(c.same, SamePath(c.a, a, c.b, b)) << c.a << " = " << c.b;
        EXPECT_EQ(c.same, SamePath(c.b, b, c.a, a)) << c.b << " = " << c.a;
        EXPECT_EQ(c.within, PathWithin(c.a, a, c.b, b)) << c.b << " within " << c.a;
    }
}

// "\" is the root of the current drive, ".." the parent, a full path on another drive changes
// the drive too; a missing directory is the system's error, which counts as path not found, and
// changes nothing.
TEST(WinChangeDir, DrivesAndShortcuts) {
    WinTempDir dir;
    fs::create_directories(dir.path() / "Sub");
    std::string base = dir.text();
    // The other drive: Z: (wine's view of /) when the temporary folder is on C:, else C:.
    std::string other = (base[0] == 'C' || base[0] == 'c') ? "Z:\\" : "C:\\";
    struct Case {
        std::string from, to;
        bool changes;
        std::string after;
    };
    const Case cases[] = {
        {base + "\\Sub", "..", true, base},
        {base + "\\Sub", "\\", true, base.substr(0, 3)},
        {base, other, true, other},
        {other, base + "\\Sub", true, base + "\\Sub"},
        {base, base + "\\Missing", false, base},
        {base, "Q:\\", false, base},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetCurrentDirectoryW(Wide(c.from).c_str())) << c.from;
        int failure = ChangeDir(c.to.c_str());
        if (c.changes) {
            EXPECT_EQ(0, failure) << c.from << " -> " << c.to;
        } else {
            EXPECT_EQ(PathNotFound, DosErrorCode(failure, FileOperation::ChangeDirectory))
                << c.to << ": " << failure;
        }
        EXPECT_EQ(c.after, CurrentDirectory()) << c.from << " -> " << c.to;
    }
    SetCurrentDirectoryW(fs::temp_directory_path().c_str());
}

TEST(WinPaths, AbsoluteAndMade) {
    struct Case {
        const char* path;
        bool absolute;
    };
    for (const Case& c : {Case{"C:\\", true}, Case{"c:/x", true}, Case{"\\\\server\\share", true},
                          Case{"C:", false}, Case{"C:x", false}, Case{"\\x", false},
                          Case{"x\\y", false}, Case{"", false}, Case{"1:\\", false}}) {
        EXPECT_EQ(c.absolute, IsAbsolutePath(c.path)) << c.path;
    }
    WinTempDir dir;
    std::string deep = dir.text() + "\\a\\b\u00e9\\c";
    EXPECT_EQ(0, MakeDirectories(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / fs::path(Wide("b\u00e9")) / "c"));
    EXPECT_EQ(0, MakeDirectories(deep.c_str()));
    WriteBytes(dir.path() / "file", "x");
    std::string blocked = dir.text() + "\\file\\below";
    EXPECT_NE(0, MakeDirectories(blocked.c_str()));
}

// The names the system reads as another name or as a device, and what a path takes of the limit
// on a current directory: one unit for each character, two for one beyond the first 65536.
TEST(WinPaths, AddressableNamesAndUnits) {
    struct Case {
        const char* name;
        bool addressable;
    };
    for (const Case& c :
         {Case{"trail.", false}, Case{"trailsp ", false}, Case{"CON", false}, Case{"nul", false},
          Case{"Aux.txt", false}, Case{"com1", false}, Case{"LPT9.a.b", false},
          Case{"con .x", false}, Case{"prn", false}, Case{".", true}, Case{"..", true},
          Case{"con1", true}, Case{"com0", true}, Case{"console", true}, Case{"kept.d", true},
          Case{".git", true}, Case{"a b", true}, Case{"nul\u00e9", true}}) {
        EXPECT_EQ(c.addressable, NameAddressable(c.name, static_cast<int>(strlen(c.name))))
            << c.name;
    }
    const std::string units = "C:\\caf\u00e9\\\u6f22\\\U0001F600";
    EXPECT_EQ(3 + 4 + 1 + 1 + 1 + 2, PathUnits(units.c_str(), static_cast<int>(units.size())));
}

// A directory to add or forget, made absolute as cmd.exe's cd takes it: against the current
// directory, the current drive's root for "\dir", a drive's own current directory for "D:dir"
// (its "=D:" variable, or its root), "/" as "\", a server's path as it is, ".." stopping at the
// root, the dots and blanks that end a name dropped; stored with the drive in capitals and no
// separator at the end.
TEST(WinPaths, TypedPathsResolvedAsCdTakesThem) {
    WinTempDir dir;
    std::string here = dir.text();
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    std::string drive = here.substr(0, 2);
    // The other drive, without a current directory of its own, starts at its root.
    std::string other = drive == "Z:" ? "C:" : "Z:";
    std::string otherLower = other == "Z:" ? "z:" : "c:";
    struct Case {
        std::string typed;
        std::string path;
    };
    const Case cases[] = {
        {"src\\jx", here + "\\src\\jx"},
        {".", here},
        {"sub\\", here + "\\sub"},
        {"trail.", here + "\\trail"},
        {"\\work\\tools", drive + "\\work\\tools"},
        {"C:/work/x", "C:\\work\\x"},
        {"c:\\Work", "C:\\Work"},
        {drive, here},
        {drive + "sub", here + "\\sub"},
        {otherLower + "alpha", other + "\\alpha"},
        {otherLower, other + "\\"},
        {otherLower + ".", other + "\\"},
        {"Z:\\tmp\\..\\..\\..", "Z:\\"},
        {"D:\\a\\..\\b\\.\\", "D:\\b"},
        {"D:\\", "D:\\"},
        {"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
    };
    for (const Case& c : cases) {
        PathString base, path;
        StorePath(base, "", 0);
        ASSERT_TRUE(AbsolutePath(base, c.typed.c_str(), static_cast<int>(c.typed.size()), path))
            << c.typed;
        EXPECT_EQ(c.path, std::string(path.text, static_cast<size_t>(path.length))) << c.typed;
    }
    SetCurrentDirectoryW(fs::temp_directory_path().c_str());
}

// The list beside the executable, "dat" in place of its extension in whatever case the name
// has; the data place is the user's local application data.
TEST(WinListName, BesideTheExecutable) {
    WinTempDir dir;
    std::string exe = dir.text() + "\\JX.EXE";
    BuildListFileName(exe.c_str());
    EXPECT_EQ(dir.text() + "\\JX.dat", std::string(ListFileName.text, ListFileName.length));
    DataPlace place;
    ASSERT_TRUE(UserDataPlace(0, place));
    ASSERT_NE(nullptr, place.base);
    EXPECT_TRUE(IsAbsolutePath(place.base)) << place.base;
    EXPECT_TRUE(DirectoryWritable(dir.text().c_str()));
    EXPECT_FALSE(DirectoryWritable((dir.text() + "\\Missing").c_str()));
}

// Standard output to a file is Windows text in the code page cmd.exe's tools read there: every
// line ends in CR LF, also when the CR and the LF of one line end come in two writes. A script
// beyond ASCII goes out in the code page cmd.exe reads it in, or not at all.
TEST(WinOutput, FileTextAndScripts) {
    WinTempDir dir;
    fs::path out = dir.path() / "out.txt";
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    WriteOutput("one\ntwo\r\nthree\r");
    WriteOutput("\nfour\n\n");
    // A character split over two writes still goes out whole, in the code page.
    WriteOutput("caf\xc3");
    WriteOutput("\xa9\n");
    auto script = [](const char* text) {
        return WriteScriptText(text, static_cast<long>(strlen(text)));
    };
    bool ascii = script("C:\\jx.exe");
    bool latin = script("C:\\Zoë\\jx.exe");
    bool japanese = script("C:\\日本\\jx.exe");
    SetStdHandle(STD_OUTPUT_HANDLE, before);
    CloseHandle(file);
    EXPECT_TRUE(ascii);
    UINT codePage = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
    if (codePage != 437 && codePage != 850) GTEST_SKIP() << "code page " << codePage;
    EXPECT_TRUE(latin);
    EXPECT_FALSE(japanese);
    // e with diaeresis is 0x89 in code pages 437 and 850.
    EXPECT_EQ("one\r\ntwo\r\nthree\r\nfour\r\n\r\ncaf\x82\r\nC:\\jx.exeC:\\Zo\x89\\jx.exe",
              ReadBytes(out));
}

// What a check of directories finds, following links as a change of directory does: a
// directory, nothing there, a file, a path through a file, a drive that is not there.
TEST(WinCheckDirectories, WhatIsThere) {
    WinTempDir dir;
    fs::create_directories(dir.path() / "Sub");
    WriteBytes(dir.path() / "file", "x");
    std::string paths[] = {dir.text() + "\\Sub", dir.text() + "\\Missing", dir.text() + "\\file",
                           dir.text() + "\\file\\below", "Q:\\Nowhere"};
    DirState want[] = {DirState::Directory, DirState::Missing, DirState::NotDirectory,
                       DirState::Missing, DirState::Missing};
    const char* names[5];
    for (int i = 0; i < 5; ++i) names[i] = paths[i].c_str();
    DirAnswer answers[5];
    ASSERT_EQ(0, CheckDirectories(names, 5, 1000, 3, answers));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<int>(want[i]), static_cast<int>(answers[i].state))
            << paths[i] << ": " << answers[i].error;
    }
}

namespace {

void ReadsAs(const std::string& bytes, const std::string& text) {
    WinTempDir dir;
    fs::path in = dir.path() / "in.txt";
    WriteBytes(in, bytes);
    HANDLE file =
        CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    HANDLE before = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, file);
    std::string read;
    char buffer[4];
    long got = 0;
    int failure = 0;
    while ((failure = ReadStandardInput(buffer, sizeof buffer, got)) == 0 && got > 0)
        read.append(buffer, got);
    SetStdHandle(STD_INPUT_HANDLE, before);
    CloseHandle(file);
    EXPECT_EQ(0, failure);
    EXPECT_EQ(text, read);
}

}  // namespace

// Standard input from a file or a pipe comes as its text, to its end, turned into UTF-8 from the
// code page cmd.exe's tools write there, or read as UTF-8 after a byte order mark, which is
// dropped. The reads here are of four bytes, shorter than what a character can make.
TEST(WinInput, StandardInputFromAFile) {
    if (TextCodePage() != 437) GTEST_SKIP() << "code page " << TextCodePage();
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"C:\\A\r\nD:\\\x9a\x82\r\n", "C:\\A\r\nD:\\\u00dc\u00e9\r\n"},
        {"\xef\xbb\xbf"
         "C:\\A\r\nD:\\\xc3\x9c\r\n",
         "C:\\A\r\nD:\\\u00dc\r\n"},
        {"\xef\xbb", "\u2229\u2557"},
        {"", ""},
    };
    for (const Case& c : cases) ReadsAs(c.bytes, c.text);
}

TEST(WinErrors, DosCodes) {
    struct Case {
        int systemError;
        FileOperation operation;
        int code;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, FileOperation::Open, FileNotFound},
        {ERROR_FILE_NOT_FOUND, FileOperation::ChangeDirectory, PathNotFound},
        {ERROR_FILE_NOT_FOUND, FileOperation::ListDirectory, PathNotFound},
        {ERROR_PATH_NOT_FOUND, FileOperation::Open, PathNotFound},
        {ERROR_INVALID_DRIVE, FileOperation::ChangeDirectory, PathNotFound},
        {ERROR_TOO_MANY_OPEN_FILES, FileOperation::Open, TooManyOpenFiles},
        {ERROR_ACCESS_DENIED, FileOperation::Write, AccessDenied},
        {ERROR_SHARING_VIOLATION, FileOperation::Write, AccessDenied},
        {NotRegularFile, FileOperation::Open, AccessDenied},
        {ERROR_WRITE_PROTECT, FileOperation::Write, WriteProtected},
        {ERROR_NOT_READY, FileOperation::Read, 152},
        {ERROR_GEN_FAILURE, FileOperation::Read, 162},
        {ERROR_DISK_FULL, FileOperation::Write, DiskWriteError},
        {ERROR_NOT_ENOUGH_MEMORY, FileOperation::Reserve, OutOfMemory},
        {ERROR_FILE_TOO_LARGE, FileOperation::Read, DiskReadError},
        {ERROR_FILE_TOO_LARGE, FileOperation::Write, DiskWriteError},
        {ERROR_INVALID_PARAMETER, FileOperation::Read, DiskReadError},
        {ERROR_INVALID_PARAMETER, FileOperation::Write, DiskWriteError},
        {ERROR_INVALID_PARAMETER, FileOperation::Lock, AccessDenied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, DosErrorCode(c.systemError, c.operation)) << c.systemError;
    }
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ErrorNotFound);
}

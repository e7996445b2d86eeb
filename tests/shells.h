// What the tests of the shell functions share: finding the shells and jx's process, the
// terminal's modes, and a private jx with a home, temporary directory and start directory.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/support/testsupport.h"

namespace shells {

using namespace std::chrono_literals;

inline std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// What one jump recorded: jx's status, the shell's $PWD and the real current directory.
struct Record {
    int status = -1;
    std::string pwd;
    std::string physical;
};

// `stty -a` as written to `path` shows the modes a shell command needs: canonical input with
// echo, signals from the keyboard, CR read as NL.
inline void ExpectCookedModes(const std::string& path) {
    std::set<std::string> modes;
    std::istringstream words(ReadFile(path));
    for (std::string word; words >> word;) {
        modes.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
    }
    for (const char* mode : {"icanon", "echo", "isig", "icrnl"}) {
        EXPECT_EQ(modes.count(mode), 1u) << mode << " in " << ReadFile(path);
    }
}

// The process named jx (or `name`) in the shell's session.
inline pid_t FindJx(pid_t session, const std::string& name = "jx") {
    pid_t found = -1;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (struct dirent* entry = readdir(proc)) {
        char* end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        std::string stat = ReadFile("/proc/" + std::string(entry->d_name) + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long ppid, group, sessionId;
        if (!(rest >> state >> ppid >> group >> sessionId)) continue;
        if (stat.substr(open + 1, close - open - 1) == name && sessionId == session) {
            found = static_cast<pid_t>(pid);
        }
    }
    closedir(proc);
    return found;
}

// Whether `pid` waits for a lock (/proc/locks marks a blocked request with "->").
inline bool WaitsForLock(pid_t pid) {
    std::istringstream locks(ReadFile("/proc/locks"));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string word, owner;
        words >> word >> word;
        if (word != "->") continue;
        words >> word >> word >> word >> owner;
        if (owner == std::to_string(pid)) return true;
    }
    return false;
}

// Whether the terminal that `pid` has as standard input is in raw mode.
inline bool TerminalRaw(pid_t pid) {
    int fd =
        open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios modes {};
    bool raw =
        tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ICANON) == 0 && (modes.c_lflag & ECHO) == 0;
    close(fd);
    return raw;
}

// Pumps the terminal until `done` holds. What `done` looks at writes nothing to the terminal, so
// it is asked again at least every 20 ms.
inline bool PollUntil(ptyterm::PtyTerm& term, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + ptyterm::kDefaultTimeout;
    while (!done()) {
        if (!term.running() || std::chrono::steady_clock::now() > deadline) return done();
        (void)term.waitFor(done, "a condition outside the terminal", 20ms);
    }
    return true;
}

// Every entry below `path` whose name is `name`.
inline void FindNamed(const std::string& path, const std::string& name,
                      std::vector<std::string>& found) {
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return;
    while (struct dirent* entry = readdir(listing)) {
        std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (child == name) found.push_back(path + "/" + child);
        if (entry->d_type == DT_DIR) FindNamed(path + "/" + child, name, found);
    }
    closedir(listing);
}

inline std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> names;
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return names;
    while (struct dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
}

// A private jx (bin/jx with its list bin/jx.dat), a home, config, data and temporary directory
// of the test's own, and the directory the shell starts in.
class ShellFixture {
  public:
    ShellFixture() {
        InstallJx(dir);
        for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "start"}) {
            MakeDirs(dir / sub);
        }
        chmod((dir / "runtime").c_str(), 0700);
    }

    // Writes the list (CR LF lines) and makes every directory in it.
    void List(const std::vector<std::string>& paths) { WriteList(dir, paths); }

    std::map<std::string, std::string> Env() const {
        return {{"PATH", dir / "bin:/usr/local/bin:/usr/bin:/bin"},
                {"HOME", dir / "home"},
                {"ZDOTDIR", dir / "home"},
                {"XDG_CONFIG_HOME", dir / "config"},
                {"XDG_DATA_HOME", dir / "data"},
                {"XDG_CACHE_HOME", dir / "cache"},
                {"XDG_STATE_HOME", dir / "data"},
                {"XDG_RUNTIME_DIR", dir / "runtime"},
                {"TMPDIR", dir / "tmp"},
                {"LANG", "C.UTF-8"},
                {"JXT_OUT", dir / "out"}};
    }

    static std::vector<std::string> Unset() {
        return {"BASH_ENV",        "ENV",     "CDPATH",        "LC_ALL", "JX_CHDIR_FILE",
                "JX_TEST_KEYWAIT", "XONSHRC", "PROMPT_COMMAND"};
    }

    // `argv` with @HOME@ standing for the home directory.
    std::vector<std::string> WithHome(const std::vector<std::string>& argv) const {
        std::vector<std::string> words;
        for (std::string word : argv) {
            if (size_t at = word.find("@HOME@"); at != std::string::npos) {
                word.replace(at, 6, dir / "home");
            }
            words.push_back(word);
        }
        return words;
    }

    std::string WriteScript(const std::string& text) const {
        WriteFile(dir / "script", text);
        return dir / "script";
    }

    std::vector<Record> Records() const {
        std::vector<Record> records;
        std::string out = ReadFile(dir / "out");
        std::vector<std::string> fields;
        for (size_t start = 0, nul; (nul = out.find('\0', start)) != std::string::npos;
             start = nul + 1) {
            fields.push_back(out.substr(start, nul - start));
        }
        for (size_t i = 0; i + 3 <= fields.size(); i += 3) {
            Record record;
            record.status = atoi(fields[i].c_str());
            record.pwd = fields[i + 1];
            record.physical = fields[i + 2];
            if (!record.physical.empty() && record.physical.back() == '\n') {
                record.physical.pop_back();
            }
            records.push_back(record);
        }
        return records;
    }

    std::vector<std::string> Pwned() const {
        std::vector<std::string> found;
        FindNamed(dir.path(), "pwned", found);
        return found;
    }

    TempDir dir;
};

}  // namespace shells

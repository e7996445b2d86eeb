// Every shell `jx --init` names is one a user can find and the tests drive: it has an entry in
// tests/shells.h, a row in the README's table, an entry in the man page and the hint of a jx run
// without the function that give its line, an arm of scripts/enable-shell.sh (which both
// installers read) that adds that line, and a place in the test script's and CI's lists of what
// to install.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e.h"
#include "tests/harness/ptyterm.h"
#include "tests/shells.h"
#include "tests/support/testsupport.h"

namespace {

using namespace shells;

std::string Source(const std::string& path) {
    std::string text = ReadFile(std::string(JX_SOURCE_DIR) + "/" + path);
    if (text.empty()) ADD_FAILURE() << "cannot read " << path;
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether `word` stands in `text` as a word of its own ("ksh" is not in "mksh").
bool HasWord(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])" + word + "($|[^A-Za-z0-9_-])"));
}

// The shells the message of `jx --init` alone lists.
std::vector<std::string> InitNames() {
    RunResult run = ::Run({JxBinary(), "--init"});
    std::vector<std::string> names;
    size_t colon = run.err.find(": ", run.err.find("shells"));
    if (colon == std::string::npos) {
        ADD_FAILURE() << "no list of shells in: " << run.err;
        return names;
    }
    std::string list = run.err.substr(colon + 2);
    while (!list.empty() && (list.back() == '\n' || list.back() == '.')) list.pop_back();
    for (size_t start = 0, comma;; start = comma + 2) {
        comma = list.find(", ", start);
        names.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
    }
    return names;
}

// The entries of tests/shells.h for each shell program.
std::vector<ShellSpec> Entries() {
    std::vector<ShellSpec> all(std::begin(Shells), std::end(Shells));
    all.insert(all.end(), std::begin(PowerShells), std::end(PowerShells));
    return all;
}

// The pieces of a document that each speak of some shells: a label naming them and the text
// that goes with it.
struct Piece {
    std::string label;
    std::string text;
};

// The README's table under "Shell integration": its first cell, and its line.
std::vector<Piece> ReadmeRows() {
    std::vector<Piece> rows;
    bool inTable = false;
    for (const std::string& line : Lines(Source("README.md"))) {
        if (line.rfind("| shell | line | file |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind("|", 0) != 0) break;
        if (line.rfind("|---", 0) == 0) continue;
        size_t second = line.find(" | ", 2);
        if (second == std::string::npos) continue;
        rows.push_back({line.substr(2, second - 2), line.substr(second + 3)});
    }
    return rows;
}

// The man page's block under SHELL INTEGRATION: each entry begins at a line that does not begin
// with a blank, its label before the first colon.
std::vector<Piece> ManEntries() {
    std::vector<Piece> entries;
    bool inSection = false, inBlock = false;
    for (const std::string& line : Lines(Source("docs/jx.1"))) {
        if (line.rfind(".SH", 0) == 0) inSection = line == ".SH SHELL INTEGRATION";
        if (!inSection) continue;
        if (line == ".nf") {
            inBlock = true;
            continue;
        }
        if (line == ".fi") break;
        if (!inBlock) continue;
        if (!line.empty() && line[0] != ' ') {
            entries.push_back({line.substr(0, line.find(':')), line});
        } else if (!entries.empty()) {
            entries.back().text += "\n" + line;
        }
    }
    return entries;
}

// The arms of enable-shell.sh's `case $shell in`: their patterns and bodies.
std::vector<Piece> EnableShellArms() {
    std::vector<Piece> arms;
    bool inCase = false;
    std::regex arm(R"(^    ([a-z|]+)\)(.*)$)");
    for (const std::string& line : Lines(Source("scripts/enable-shell.sh"))) {
        if (line == "case $shell in") {
            inCase = true;
            continue;
        }
        if (!inCase) continue;
        if (line == "esac") break;
        std::smatch found;
        if (std::regex_match(line, found, arm)) {
            std::string patterns = found[1].str();
            for (char& c : patterns) c = c == '|' ? ' ' : c;
            arms.push_back({patterns, found[2].str()});
        } else if (!arms.empty()) {
            arms.back().text += "\n" + line;
        }
    }
    return arms;
}

// The words of the command that begins at the line holding `start`, continued by backslashes.
std::string CommandFrom(const std::string& text, const std::string& start) {
    std::string command;
    bool in = false;
    for (const std::string& line : Lines(text)) {
        if (!in && line.find(start) == std::string::npos) continue;
        in = true;
        command += line + "\n";
        if (line.empty() || line.back() != '\\') break;
    }
    if (command.empty()) ADD_FAILURE() << "no command with " << start;
    return command;
}

// Whether one of `pieces` names `shell` in its label and `holds` its text.
bool Found(const std::vector<Piece>& pieces, const std::string& shell,
           const std::function<bool(const std::string&)>& holds) {
    for (const Piece& piece : pieces) {
        if (HasWord(piece.label, shell) && holds(piece.text)) return true;
    }
    return false;
}

// Whether `text` holds every line of `load` as the document writes it: `from` replaced by `to`.
bool HoldsLoad(const std::string& text, const std::string& load, char from, const char* to) {
    for (std::string line : Lines(load)) {
        std::string written;
        for (char c : line) written += c == from ? std::string(to) : std::string(1, c);
        if (text.find(written) == std::string::npos) return false;
    }
    return true;
}

TEST(ShellDocs, EveryShellOfInitHasATestEntry) {
    std::vector<std::string> names = InitNames();
    ASSERT_FALSE(names.empty());
    for (const std::string& init : names) {
        int entries = 0;
        for (const ShellSpec& shell : Entries()) entries += init == shell.init;
        EXPECT_GT(entries, 0) << "jx --init " << init << " has no entry in tests/shells.h";
    }
    for (const ShellSpec& shell : Entries()) {
        EXPECT_NE(std::find(names.begin(), names.end(), shell.init), names.end())
            << shell.name << "'s entry loads jx --init " << shell.init
            << ", which jx does not name";
    }
}

TEST(ShellDocs, EveryShellOfInitIsInTheReadmeTheManPageAndTheInstaller) {
    std::vector<Piece> readme = ReadmeRows(), man = ManEntries(), arms = EnableShellArms();
    ASSERT_FALSE(readme.empty()) << "no shell table in README.md";
    ASSERT_FALSE(man.empty()) << "no shell block in docs/jx.1";
    ASSERT_FALSE(arms.empty()) << "no case of shells in scripts/enable-shell.sh";
    for (const ShellSpec& shell : Entries()) {
        // The tests load the function with the line the documents give, its | escaped in the
        // README's table and its - in the man page.
        EXPECT_TRUE(
            Found(readme, shell.name,
                  [&](const std::string& text) { return HoldsLoad(text, shell.load, '|', "\\|"); }))
            << shell.name << ": no row of the README's table gives " << shell.load;
        EXPECT_TRUE(
            Found(man, shell.name,
                  [&](const std::string& text) { return HoldsLoad(text, shell.load, '-', "\\-"); }))
            << shell.name << ": no entry of the man page's SHELL INTEGRATION gives " << shell.load;
        EXPECT_TRUE(Found(arms, shell.name,
                          [&](const std::string& text) {
                              return text.find("--init") != std::string::npos &&
                                     HasWord(text, shell.init);
                          }))
            << shell.name << ": no arm of enable-shell.sh adds its line";
    }
}

// jx run without the function in a terminal says how to set it up for the shell in SHELL: with
// the line the README gives.
TEST(ShellDocs, TheHintGivesEachShellsLine) {
    TempDir dir;
    std::string jx = InstallJx(dir);
    for (const ShellSpec& shell : Entries()) {
        ptyterm::PtyTerm term(400, 5);
        ASSERT_TRUE(term.start({.argv = {jx, "/"},
                                .env = {{"SHELL", std::string("/usr/bin/") + shell.name}},
                                .unsetEnv = {"JX_CHDIR_FILE"},
                                .cwd = dir.path()}));
        EXPECT_TRUE(term.waitForExit().exitedWith(0)) << term.dump();
        std::string hint = term.rowText(1);
        EXPECT_NE(hint.find("jx: the shell integration is not set up"), std::string::npos)
            << term.dump();
        for (const std::string& line : Lines(shell.load)) {
            EXPECT_NE(hint.find(line), std::string::npos) << shell.name << ": " << hint;
        }
    }
}

// Debian packages the shells; pwsh is a .NET tool, which both scripts install through
// scripts/need-pwsh.sh.
TEST(ShellDocs, EveryShellOfInitIsInstalledForTheTests) {
    std::string testScript = Source("scripts/test.sh"), ci = Source(".ci/run");
    std::string packages = CommandFrom(testScript, "need-packages.sh");
    std::string ciPackages = CommandFrom(ci, "apt-get install");
    for (const ShellSpec& shell : Entries()) {
        if (std::string(shell.name) == "pwsh") {
            EXPECT_NE(testScript.find("scripts/need-pwsh.sh"), std::string::npos);
            EXPECT_NE(ci.find("scripts/need-pwsh.sh"), std::string::npos);
            continue;
        }
        EXPECT_TRUE(HasWord(packages, shell.name)) << shell.name << " in scripts/test.sh";
        EXPECT_TRUE(HasWord(ciPackages, shell.name)) << shell.name << " in .ci/run";
    }
}

}  // namespace

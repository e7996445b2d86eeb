// The drawing benchmark: opening the pick window should cost one write to the terminal, and each
// Up or Down one write holding only the two rows whose highlight changed.
//
//   keys_bench [--musl JX] [--glibc JX] [--presses N] [--tmp DIR] [--rows FILE] [--keep]
//
// For each build of jx given (the same code linked against musl and against glibc), it runs `jx
// lib` on a list with ten candidates in an 80x25 pseudo-terminal, under `strace -f -e trace=write`,
// with JX_TEST_KEYWAIT=1 so that jx writes ESC ] 5379 ; key-wait BEL just before each blocking key
// read, in the same write as the screen output. It presses Down N times, then Up N times, each only
// once jx waits for a key, then Esc. The traced writes between one marker and the next are what one
// keypress cost. Each keypress's bytes are parsed for cursor positionings (CUP), which name the
// rows the write touched; they must be exactly the row left and the row highlighted. Byte counts
// leave the test marker out.
//
// The exit status is 0 whether or not the targets are met (also when strace is missing: the
// benchmark is then skipped with a message); it is 1 only when the benchmark could not run.
// --rows appends tab-separated summary rows for bench/run.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/support.h"

namespace {

constexpr int Columns = 80;
constexpr int Lines = 25;
constexpr int Candidates = 10;
// The window's first candidate row: the frame's top edge is row 2.
constexpr int FirstCandidateRow = 3;
constexpr const char* Marker = "\x1b]5379;key-wait\x07";
constexpr auto WaitLimit = std::chrono::seconds(20);

[[noreturn]] void Fail(const std::string& what) { bench::FailPlain(what.c_str()); }

std::string SystemError(const std::string& what) { return what + ": " + strerror(errno); }

std::string ReadFile(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(SystemError("cannot read " + path));
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

// Terminal output made readable in a failure message: control bytes as \xHH.
std::string Visible(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x20 && c != '\n') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// --- The run in the pseudo-terminal ------------------------------------------------------------

struct Session {
    pid_t pid = -1;
    int master = -1;
    std::string shown;  // everything the terminal received
    size_t markers = 0;
    size_t scanned = 0;  // where the marker count left off
    int status = 0;
};

// Reads what the program wrote, up to `until`; false when there was nothing more to read.
bool Pump(Session& session, std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    struct pollfd watch = {session.master, POLLIN, 0};
    int ready = poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready <= 0) return false;
    char buffer[65536];
    ssize_t got = read(session.master, buffer, sizeof buffer);
    if (got <= 0) return false;  // EIO once the slave side is closed
    session.shown.append(buffer, static_cast<size_t>(got));
    for (size_t at; (at = session.shown.find(Marker, session.scanned)) != std::string::npos;) {
        ++session.markers;
        session.scanned = at + strlen(Marker);
    }
    return true;
}

void WaitForMarkers(Session& session, size_t count) {
    auto until = std::chrono::steady_clock::now() + WaitLimit;
    while (session.markers < count) {
        if (std::chrono::steady_clock::now() >= until ||
            (!Pump(session, until) && waitpid(session.pid, nullptr, WNOHANG) != 0)) {
            if (session.pid > 0) kill(session.pid, SIGKILL);
            Fail("jx did not wait for key " + std::to_string(count) + "; the terminal showed:\n" +
                 Visible(session.shown));
        }
    }
}

void Type(Session& session, const char* keys) {
    size_t length = strlen(keys);
    if (write(session.master, keys, length) != static_cast<ssize_t>(length)) {
        Fail(SystemError("cannot type"));
    }
}

void WaitForExit(Session& session) {
    auto until = std::chrono::steady_clock::now() + WaitLimit;
    for (;;) {
        pid_t done = waitpid(session.pid, &session.status, WNOHANG);
        if (done == session.pid) break;
        if (std::chrono::steady_clock::now() >= until) {
            if (session.pid > 0) kill(session.pid, SIGKILL);
            waitpid(session.pid, &session.status, 0);
            Fail("jx did not end after Esc; the terminal showed:\n" + Visible(session.shown));
        }
        // Keep the terminal drained so that the program's last writes cannot block.
        Pump(session,
             std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    }
    while (Pump(session, std::chrono::steady_clock::now())) {
    }
}

// --- The trace ---------------------------------------------------------------------------------

struct Write {
    std::string bytes;
    bool marked = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Text as strace -xx shows it: every byte as \xHH (plain bytes are kept as they are).
std::string Unescape(const std::string& text) {
    std::string bytes;
    for (size_t at = 0; at < text.size();) {
        if (at + 3 < text.size() && text[at] == '\\' && text[at + 1] == 'x' &&
            HexDigit(text[at + 2]) >= 0 && HexDigit(text[at + 3]) >= 0) {
            bytes.push_back(
                static_cast<char>(HexDigit(text[at + 2]) * 16 + HexDigit(text[at + 3])));
            at += 4;
        } else {
            bytes.push_back(text[at++]);
        }
    }
    return bytes;
}

// The writes to the terminal in a trace made with -y -xx: each line reads
//   PID write(FD<NAME>, "\x1b\x5b...", LENGTH) = WRITTEN
// with NAME and the bytes hex-escaped. Only the bytes the call reports as written count.
std::vector<Write> TerminalWrites(const std::string& trace) {
    std::vector<Write> writes;
    size_t position = 0;
    while (position < trace.size()) {
        size_t end = trace.find('\n', position);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(position, end - position);
        position = end + 1;
        size_t call = line.find("write(");
        if (call == std::string::npos) continue;
        size_t open = line.find('<', call), close = line.find(">, \"", call);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string file = Unescape(line.substr(open + 1, close - open - 1));
        if (file.rfind("/dev/pts/", 0) != 0 && file.rfind("/dev/tty", 0) != 0) continue;
        std::string bytes;
        size_t at = close + 4;
        while (at + 3 < line.size() && line[at] == '\\' && line[at + 1] == 'x') {
            bytes.push_back(
                static_cast<char>(HexDigit(line[at + 2]) * 16 + HexDigit(line[at + 3])));
            at += 4;
        }
        if (at >= line.size() || line[at] != '"') Fail("cannot read the trace line: " + line);
        if (line.compare(at + 1, 3, "...") == 0) Fail("the trace cut a write short: " + line);
        size_t equals = line.rfind(") = ");
        if (equals == std::string::npos) Fail("the trace line has no result: " + line);
        // A call that failed is still a call; it wrote nothing.
        long written = atol(line.c_str() + equals + 4);
        bytes.resize(written < 0 ? 0 : std::min(bytes.size(), static_cast<size_t>(written)));
        Write w;
        w.marked = bytes.find(Marker) != std::string::npos;
        w.bytes = bytes;
        writes.push_back(w);
    }
    return writes;
}

// What a run of output does to the screen: the rows its cursor positionings name, the control
// sequences other than CUP and SGR, and line movements.
struct Effect {
    std::set<int> rows;
    std::string otherControls;
    int lineMoves = 0;
};

Effect Parse(const std::string& bytes) {
    Effect effect;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\n' || c == '\r') ++effect.lineMoves;
        if (c != '\x1b') continue;
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
            effect.otherControls += "ESC (not CSI) ";
            continue;
        }
        size_t j = i + 2;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7e)) ++j;
        if (j >= bytes.size()) break;
        std::string parameters = bytes.substr(i + 2, j - i - 2);
        char final = bytes[j];
        if (final == 'H' || final == 'f') {
            effect.rows.insert(parameters.empty() ? 1 : atoi(parameters.c_str()));
        } else if (final != 'm') {
            effect.otherControls += "CSI " + parameters + final + " ";
        }
        i = j;
    }
    return effect;
}

struct Segment {
    int writes = 0;
    long bytes = 0;  // without the test marker
    std::string all;
};

long Median(std::vector<long> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What one build did in the window.
struct Drawing {
    int openingWrites = 0;
    long openingBytes = 0;
    long keyWrites = 0;  // median per key
    long maxKeyWrites = 0;
    long keyBytes = 0;   // median per key
    int twoRowKeys = 0;  // keys whose write touched exactly the two rows that changed
    int cleanKeys = 0;   // keys whose bytes hold only CUP and SGR
    int pressed = 0;
};

// Runs `jx lib` from JX in the pty under strace, in a folder of its own below BASE, presses the
// keys, prints what the trace shows and gives the figures.
Drawing MeasureDrawing(const char* jx, const char* build, const std::string& base,
                       const std::string& strace, int presses) {
    // A copy of jx with a list of its own: ten candidates for "lib", none of them exactly "lib",
    // among directories that do not match.
    std::string bin = base + "/" + build, copy = bin + "/jx", traceFile = bin + "/trace";
    bench::MakePath(bin.c_str());
    bench::CopyFile(jx, copy.c_str(), 0755);
    const char* matching[Candidates] = {"library",    "libfoo",    "libs",  "libc-tests",
                                        "libpng-1.6", "libraries", "lib64", "libexec",
                                        "libgit2",    "liberty"};
    const char* others[] = {"src", "docs", "tests", "build", "include"};
    std::string list;
    for (int i = 0; i < Candidates; ++i) {
        std::string path = base + "/home/ada/src/project" + std::to_string(i) + "/" + matching[i];
        bench::MakePath(path.c_str());
        list += path + "\r\n";
        std::string other =
            base + "/home/ada/src/project" + std::to_string(i) + "/" + others[i % 5];
        bench::MakePath(other.c_str());
        list += other + "\r\n";
    }
    bench::WriteText((bin + "/jx.dat").c_str(), list.data(), list.size(), 0644);

    Session session;
    struct winsize size = {};
    size.ws_row = Lines;
    size.ws_col = Columns;
    session.pid = forkpty(&session.master, nullptr, nullptr, &size);
    if (session.pid < 0) Fail(SystemError("forkpty failed"));
    if (session.pid == 0) {
        std::string home = "HOME=" + base;
        const char* env[] = {"PATH=/usr/bin:/bin", home.c_str(), "TERM=xterm-256color",
                             "JX_TEST_KEYWAIT=1", nullptr};
        const char* args[] = {"strace",     "-f",  "-e",   "trace=write", "-e", "signal=none",
                              "-y",         "-xx", "-s",   "1048576",     "-o", traceFile.c_str(),
                              copy.c_str(), "lib", nullptr};
        if (chdir(base.c_str()) != 0) _exit(127);
        execve(strace.c_str(), const_cast<char* const*>(args), const_cast<char* const*>(env));
        _exit(127);
    }

    // Down N times, then Up N times; each key only once jx waits for it.
    std::vector<std::set<int>> expected;
    int selection = 1;
    size_t keys = 0;
    for (int direction = 0; direction < 2; ++direction) {
        for (int i = 0; i < presses; ++i) {
            WaitForMarkers(session, ++keys);
            int next = direction == 0 ? (selection == Candidates ? 1 : selection + 1)
                                      : (selection == 1 ? Candidates : selection - 1);
            expected.push_back({selection - 1 + FirstCandidateRow, next - 1 + FirstCandidateRow});
            selection = next;
            Type(session, direction == 0 ? "\x1b[B" : "\x1b[A");
        }
    }
    WaitForMarkers(session, ++keys);
    Type(session, "\x1b");
    WaitForExit(session);
    close(session.master);
    if (!WIFEXITED(session.status) || WEXITSTATUS(session.status) != 0) {
        Fail("jx (under strace) did not end with status 0 after Esc; the terminal showed:\n" +
             Visible(session.shown));
    }

    // Split the traced writes at the markers: before the first is the opening, between marker k
    // and k+1 keypress k, after the last the closing.
    std::vector<Write> writes = TerminalWrites(ReadFile(traceFile));
    std::vector<Segment> segments(keys + 1);
    size_t current = 0;
    for (const Write& w : writes) {
        if (current >= segments.size()) Fail("the trace holds more markers than keys were pressed");
        Segment& segment = segments[current];
        ++segment.writes;
        segment.all += w.bytes;
        segment.bytes +=
            static_cast<long>(w.bytes.size()) - (w.marked ? static_cast<long>(strlen(Marker)) : 0);
        if (w.marked) ++current;
    }
    if (current != keys) {
        Fail("the trace holds " + std::to_string(current) + " markers, not " +
             std::to_string(keys));
    }

    const Segment& opening = segments[0];
    const Segment& closing = segments[keys];
    std::vector<long> writeCounts[2], byteCounts[2];
    int twoRowKeys = 0, cleanKeys = 0;
    std::string firstStray;
    for (size_t k = 1; k < keys; ++k) {
        const Segment& segment = segments[k];
        int direction = k <= static_cast<size_t>(presses) ? 0 : 1;
        writeCounts[direction].push_back(segment.writes);
        byteCounts[direction].push_back(segment.bytes);
        std::string withoutMarker = segment.all;
        for (size_t at; (at = withoutMarker.find(Marker)) != std::string::npos;) {
            withoutMarker.erase(at, strlen(Marker));
        }
        Effect effect = Parse(withoutMarker);
        bool rowsRight = effect.rows == expected[k - 1] && effect.lineMoves == 0;
        bool clean = effect.otherControls.empty();
        twoRowKeys += rowsRight;
        cleanKeys += clean;
        if ((!rowsRight || !clean) && firstStray.empty()) {
            firstStray = "key " + std::to_string(k) + ": rows";
            for (int row : effect.rows) firstStray += " " + std::to_string(row);
            firstStray += " (expected";
            for (int row : expected[k - 1]) firstStray += " " + std::to_string(row);
            firstStray += "), line moves " + std::to_string(effect.lineMoves) +
                          ", other controls: " + (clean ? "none" : effect.otherControls);
        }
    }
    std::vector<long> allWrites = writeCounts[0], allBytes = byteCounts[0];
    allWrites.insert(allWrites.end(), writeCounts[1].begin(), writeCounts[1].end());
    allBytes.insert(allBytes.end(), byteCounts[1].begin(), byteCounts[1].end());
    int pressed = presses * 2;
    auto range = [](const std::vector<long>& values) {
        return std::to_string(*std::min_element(values.begin(), values.end())) + ".." +
               std::to_string(*std::max_element(values.begin(), values.end()));
    };

    printf(
        "drawing (%s): %d candidates in a %dx%d pty, %d Down then %d Up, writes to the terminal traced by strace\n",
        build, Candidates, Columns, Lines, presses, presses);
    printf("%-30s %7s %14s %7s %14s\n", "", "writes", "(min..max)", "bytes", "(min..max)");
    printf("%-30s %7d %14s %7ld %14s\n", "opening the window", opening.writes, "", opening.bytes,
           "");
    const char* names[2] = {"Down, per key (median)", "Up, per key (median)"};
    for (int d = 0; d < 2; ++d) {
        printf("%-30s %7ld %14s %7ld %14s\n", names[d], Median(writeCounts[d]),
               range(writeCounts[d]).c_str(), Median(byteCounts[d]), range(byteCounts[d]).c_str());
    }
    printf("%-30s %7d %14s %7ld %14s\n", "closing (Esc)", closing.writes, "", closing.bytes, "");
    printf("keys whose write touched exactly the two rows that changed: %d/%d\n", twoRowKeys,
           pressed);
    printf("keys whose bytes hold only CUP and SGR sequences: %d/%d\n", cleanKeys, pressed);
    if (!firstStray.empty()) printf("first key that did more: %s\n", firstStray.c_str());
    printf("(byte counts leave out the %zu-byte test marker)\n", strlen(Marker));

    Drawing drawing;
    drawing.openingWrites = opening.writes;
    drawing.openingBytes = opening.bytes;
    drawing.keyWrites = Median(allWrites);
    drawing.maxKeyWrites = *std::max_element(allWrites.begin(), allWrites.end());
    drawing.keyBytes = Median(allBytes);
    drawing.twoRowKeys = twoRowKeys;
    drawing.cleanKeys = cleanKeys;
    drawing.pressed = pressed;
    return drawing;
}

enum Build { Musl, Glibc, Builds };
const char* const BuildNames[Builds] = {"musl", "glibc"};

void WriteRows(FILE* rows, const Drawing* drawings, const bool* measured) {
    // The verdicts are the shipped build's: musl when it was measured.
    const Drawing& shipped = drawings[measured[Musl] ? Musl : Glibc];
    char cells[4][Builds][24];
    for (int b = 0; b < Builds; ++b) {
        const Drawing& d = drawings[b];
        if (!measured[b]) {
            for (auto& cell : cells) snprintf(cell[b], sizeof cell[b], "-");
            continue;
        }
        snprintf(cells[0][b], sizeof cells[0][b], "%d", d.openingWrites);
        snprintf(cells[1][b], sizeof cells[1][b], "%ld", d.keyWrites);
        snprintf(cells[2][b], sizeof cells[2][b], "%.3f",
                 d.openingBytes > 0
                     ? static_cast<double>(d.keyBytes) / static_cast<double>(d.openingBytes)
                     : 0.0);
        snprintf(cells[3][b], sizeof cells[3][b], "%d/%d", d.twoRowKeys, d.pressed);
    }
    char medians[128];
    snprintf(medians, sizeof medians, "%ld B per key, %ld B opening", shipped.keyBytes,
             shipped.openingBytes);
    bench::Row(rows, "window opening: writes", cells[0][Musl], cells[0][Glibc], "1",
               bench::Verdict(shipped.openingWrites == 1), "-");
    bench::Row(rows, "Up/Down: writes per key (median)", cells[1][Musl], cells[1][Glibc], "1",
               bench::Verdict(shipped.keyWrites == 1 && shipped.maxKeyWrites == 1), "-");
    bench::Row(rows, "Up/Down: bytes per key vs opening", cells[2][Musl], cells[2][Glibc], "-", "-",
               medians);
    bench::Row(rows, "Up/Down: keys touching only the 2 rows", cells[3][Musl], cells[3][Glibc],
               "all",
               bench::Verdict(shipped.twoRowKeys == shipped.pressed &&
                              shipped.cleanKeys == shipped.pressed),
               "-");
}

[[noreturn]] void Usage() {
    fprintf(
        stderr,
        "usage: keys_bench [--musl JX] [--glibc JX] [--presses 1..1000] [--tmp DIR] [--rows FILE] [--keep]\n");
    exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    bench::ProgramName = "keys_bench";
    int presses = 20;
    const char* jx[Builds] = {nullptr, nullptr};
    bench::CommonArguments common;
    for (int i = 1; i < argc; ++i) {
        if (bench::TakeCommonArgument(argc, argv, i, common)) continue;
        if (i + 1 >= argc) Usage();
        if (strcmp(argv[i], "--presses") == 0) {
            presses = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--musl") == 0) {
            jx[Musl] = argv[++i];
        } else if (strcmp(argv[i], "--glibc") == 0) {
            jx[Glibc] = argv[++i];
        } else {
            Usage();
        }
    }
    if ((jx[Musl] == nullptr && jx[Glibc] == nullptr) || presses < 1 || presses > 1000) Usage();
    FILE* rows = bench::OpenRows(common);

    static const char* const straceNames[] = {"strace", nullptr};
    char strace[256];
    if (!bench::FindProgram(straceNames, strace, sizeof strace)) {
        printf("drawing: skipped, strace is not installed (apt-get install strace)\n");
        bench::Row(rows, "drawing (needs strace)", "-", "-", "-", "SKIP", "-");
        return 0;
    }

    // The pty's child execs or ends with _exit, so only this process removes the tree.
    std::string base = bench::MakeFixture(bench::TemporaryDirectory(common), "jxkeys");
    Drawing drawings[Builds];
    bool measured[Builds] = {false, false};
    for (int b = 0; b < Builds; ++b) {
        if (jx[b] == nullptr) continue;
        drawings[b] = MeasureDrawing(jx[b], BuildNames[b], base, strace, presses);
        measured[b] = true;
    }
    if (rows != nullptr) {
        WriteRows(rows, drawings, measured);
        fclose(rows);
    }
    return 0;
}

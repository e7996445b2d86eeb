#include "ptyterm.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <sstream>

extern char** environ;

namespace ptyterm {

namespace {

// The program under test announces that it is about to block for a key.
constexpr std::string_view kKeyWaitOsc = "5379;key-wait";

// Without a pidfd we cannot poll() for the child's exit, so poll() wakes up
// this often to ask waitpid() instead.
constexpr int kReapPollMs = 10;

// Joins the pieces of a message. Building messages with "literal" + a
// temporary std::string sets off a bogus -Wrestrict in GCC 12 at -O2 and up.
template <typename... Parts>
std::string cat(const Parts&... parts) {
    std::string s;
    (s.append(std::string_view(parts)), ...);
    return s;
}

std::string errnoText(int err) { return strerror(err); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child dup2()s our descriptors onto 0, 1 and 2; keeping ours above 2
// means none of them can be overwritten before it has been duplicated.
// Also marks it close-on-exec so no other child inherits it.
int moveAboveStdio(int fd) {
    if (fd < 0) return fd;
    if (fd > 2) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// libvterm 0.1 passes an OSC string that is split over two vterm_input_write()
// calls to its callbacks in pieces and drops all but the last, so a key-wait
// marker cut in two by read() would go uncounted. Returns how much of `bytes`
// can be handed over now: everything up to an OSC (or an ESC that may start
// one) still waiting for its terminator.
size_t completeSequencesPrefix(std::string_view bytes) {
    // A program that never terminates its OSC must not freeze the screen.
    constexpr size_t kMaxHeldBack = 4096;
    size_t ready = bytes.size();
    if (!bytes.empty() && bytes.back() == '\x1b') ready = bytes.size() - 1;
    size_t osc = bytes.rfind("\x1b]");
    if (osc != std::string_view::npos) {
        std::string_view body = bytes.substr(osc + 2);
        bool terminated = body.find('\a') != body.npos || body.find("\x1b\\") != body.npos;
        if (!terminated) ready = osc;
    }
    return bytes.size() - ready > kMaxHeldBack ? bytes.size() : ready;
}

std::optional<Color> toColor(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return std::nullopt;
    if (VTERM_COLOR_IS_INDEXED(&c)) return Color::palette(c.indexed.idx);
    return Color::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

VTermKey toVTermKey(Key key) {
    switch (key) {
        case Key::Enter: return VTERM_KEY_ENTER;
        case Key::Tab: return VTERM_KEY_TAB;
        case Key::Backspace: return VTERM_KEY_BACKSPACE;
        case Key::Escape: return VTERM_KEY_ESCAPE;
        case Key::Up: return VTERM_KEY_UP;
        case Key::Down: return VTERM_KEY_DOWN;
        case Key::Left: return VTERM_KEY_LEFT;
        case Key::Right: return VTERM_KEY_RIGHT;
        case Key::Insert: return VTERM_KEY_INS;
        case Key::Delete: return VTERM_KEY_DEL;
        case Key::Home: return VTERM_KEY_HOME;
        case Key::End: return VTERM_KEY_END;
        case Key::PageUp: return VTERM_KEY_PAGEUP;
        case Key::PageDown: return VTERM_KEY_PAGEDOWN;
    }
    return VTERM_KEY_NONE;
}

// ---- spawning -------------------------------------------------------------

using EnvList = std::vector<std::pair<std::string, std::string>>;

void setEnv(EnvList& env, const std::string& name, const std::string& value) {
    auto it = std::find_if(env.begin(), env.end(), [&](auto& kv) { return kv.first == name; });
    if (it != env.end()) {
        it->second = value;
    } else {
        env.emplace_back(name, value);
    }
}

EnvList childEnvironment(const Options& o) {
    EnvList env;
    if (!o.cleanEnv) {
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            size_t eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            env.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    if (!o.term.empty()) setEnv(env, "TERM", o.term);
    for (const auto& name : o.unsetEnv) {
        std::erase_if(env, [&](auto& kv) { return kv.first == name; });
    }
    for (const auto& [name, value] : o.env) setEnv(env, name, value);
    return env;
}

// Resolved before fork(): PATH search allocates, which the child must not do.
std::optional<std::string> findProgram(const std::string& name, const EnvList& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& [k, v] : env) {
        if (k == "PATH") path = v;
    }
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = cat(dir.empty() ? "." : dir, "/", name);
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Everything the child needs, prepared so that between fork() and exec it
// only makes async-signal-safe calls.
struct ChildPlan {
    int slave = -1;
    int stdoutFd = -1;  // -1: the pty
    int stderrFd = -1;
    int errorPipe = -1;
    const char* cwd = nullptr;
    const char* program = nullptr;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// Sent through the close-on-exec error pipe when the child cannot exec; an
// empty read in the parent therefore means exec succeeded.
struct ChildFailure {
    enum Step : int { Session, ControllingTty, Redirect, Chdir, Exec } step;
    int err;
};

[[noreturn]] void failInChild(int pipeFd, ChildFailure::Step step) {
    ChildFailure f{step, errno};
    ssize_t ignored = ::write(pipeFd, &f, sizeof f);
    (void)ignored;
    ::_exit(127);
}

// The test runner may have blocked or ignored signals; the program under test
// should start the way a shell would start it.
void resetSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
}

[[noreturn]] void runChild(const ChildPlan& p) {
    resetSignals();
    if (::setsid() < 0) failInChild(p.errorPipe, ChildFailure::Session);
    if (::ioctl(p.slave, TIOCSCTTY, 0) < 0) failInChild(p.errorPipe, ChildFailure::ControllingTty);
    int out = p.stdoutFd >= 0 ? p.stdoutFd : p.slave;
    int err = p.stderrFd >= 0 ? p.stderrFd : p.slave;
    if (::dup2(p.slave, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        failInChild(p.errorPipe, ChildFailure::Redirect);
    }
    // Our own descriptors are close-on-exec already; this also catches any the
    // test process opened without the flag, so the program starts with 0-2 only.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (p.cwd && ::chdir(p.cwd) < 0) failInChild(p.errorPipe, ChildFailure::Chdir);
    ::execve(p.program, p.argv.data(), p.envp.data());
    failInChild(p.errorPipe, ChildFailure::Exec);
}

std::string describeChildFailure(const ChildFailure& f, const Options& o, const std::string& prog) {
    std::string what;
    switch (f.step) {
        case ChildFailure::Session: what = "setsid"; break;
        case ChildFailure::ControllingTty: what = "make the pty the controlling terminal"; break;
        case ChildFailure::Redirect: what = "redirect stdio"; break;
        case ChildFailure::Chdir: what = cat("chdir to ", o.cwd); break;
        case ChildFailure::Exec: what = cat("execute ", prog); break;
    }
    return cat("child could not ", what, ": ", errnoText(f.err));
}

// Opens the parent's end (if any) and the child's end of a redirection.
Result openSink(const Sink& sink, int& parentEnd, int& childEnd) {
    parentEnd = childEnd = -1;
    switch (sink.kind) {
        case Sink::Kind::Terminal: return Result::success();
        case Sink::Kind::File:
            childEnd = ::open(sink.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (childEnd < 0) {
                return Result::failure(cat("cannot open ", sink.path, ": ", errnoText(errno)));
            }
            childEnd = moveAboveStdio(childEnd);
            return Result::success();
        case Sink::Kind::Pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) < 0) {
                return Result::failure(cat("pipe: ", errnoText(errno)));
            }
            parentEnd = moveAboveStdio(fds[0]);
            childEnd = moveAboveStdio(fds[1]);
            setNonBlocking(parentEnd);
            return Result::success();
        }
    }
    return Result::failure("unknown sink");
}

}  // namespace

// ---- libvterm callbacks -----------------------------------------------------

struct VTermHooks {
    static PtyTerm& self(void* user) { return *static_cast<PtyTerm*>(user); }

    // Answers to terminal queries (and encoded keys) go back to the program.
    static void output(const char* s, size_t len, void* user) {
        PtyTerm& t = self(user);
        if (t.feeding_ || t.master_ < 0) return;
        t.pendingInput_.append(s, len);
    }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        PtyTerm& t = self(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) t.cursorVisible_ = val->boolean != 0;
        if (prop == VTERM_PROP_ALTSCREEN) t.altScreen_ = val->boolean != 0;
        return 1;
    }

    static int bell(void* user) {
        ++self(user).bells_;
        return 1;
    }

    static int osc(const char* command, size_t len, void* user) {
        if (std::string_view(command, len) != kKeyWaitOsc) return 0;
        ++self(user).keyWaits_;
        return 1;
    }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = &VTermHooks::settermprop,
    .bell = &VTermHooks::bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

const VTermParserCallbacks kFallbacks = {
    .text = nullptr,
    .control = nullptr,
    .escape = nullptr,
    .csi = nullptr,
    .osc = &VTermHooks::osc,
    .dcs = nullptr,
    .resize = nullptr,
};

}  // namespace

// ---- PtyTerm --------------------------------------------------------------

PtyTerm::PtyTerm(int cols, int rows) : cols_(cols), rows_(rows) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VTermHooks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    state_ = vterm_obtain_state(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
    // libvterm 0.1 only honours these after the callbacks are in place.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtyTerm::~PtyTerm() {
    if (running()) {
        // The whole process group: a shell's children should not outlive the test.
        if (::kill(-pid_, SIGKILL) < 0) ::kill(pid_, SIGKILL);
        int st;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(master_);
    closeFd(pidfd_);
    closeFd(stdoutPipe_);
    closeFd(stderrPipe_);
    vterm_free(vt_);
}

void PtyTerm::feed(std::string_view bytes) {
    feeding_ = true;
    vterm_input_write(vt_, bytes.data(), bytes.size());
    feeding_ = false;
}

Result PtyTerm::start(const Options& o) {
    if (pid_ > 0) return Result::failure("start: a program was already started");
    if (o.argv.empty()) return Result::failure("start: empty argv");
    if (o.cols > 0 && o.rows > 0 && (o.cols != cols_ || o.rows != rows_)) {
        if (Result r = resize(o.cols, o.rows); !r) return r;
    }

    EnvList env = childEnvironment(o);
    std::optional<std::string> program = findProgram(o.argv[0], env);
    if (!program) return Result::failure(cat("start: ", o.argv[0], " not found in PATH"));

    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(cat(k, "=", v));

    ChildPlan plan;
    plan.program = program->c_str();
    plan.cwd = o.cwd.empty() ? nullptr : o.cwd.c_str();
    for (const auto& a : o.argv) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    for (auto& e : envStrings) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);

    if (Result r = openSink(o.stdoutTo, stdoutPipe_, plan.stdoutFd); !r) return r;
    if (Result r = openSink(o.stderrTo, stderrPipe_, plan.stderrFd); !r) {
        closeFd(plan.stdoutFd);
        return r;
    }

    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols_);
    ws.ws_row = static_cast<unsigned short>(rows_);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) < 0) {
        closeFd(plan.stdoutFd);
        closeFd(plan.stderrFd);
        return Result::failure(cat("openpty: ", errnoText(errno)));
    }
    master_ = moveAboveStdio(master);
    plan.slave = moveAboveStdio(slave);
    // The pump reads whatever is available and must never block.
    setNonBlocking(master_);
    // The program may print UTF-8 and read it back (line editing, echo).
    struct termios tio;
    if (::tcgetattr(plan.slave, &tio) == 0) {
        tio.c_iflag |= IUTF8;
        ::tcsetattr(plan.slave, TCSANOW, &tio);
    }

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) < 0) {
        closeFd(plan.slave);
        closeFd(plan.stdoutFd);
        closeFd(plan.stderrFd);
        return Result::failure(cat("pipe: ", errnoText(errno)));
    }
    errPipe[0] = moveAboveStdio(errPipe[0]);
    plan.errorPipe = moveAboveStdio(errPipe[1]);

    pid_t pid = ::fork();
    if (pid == 0) runChild(plan);
    int forkErr = errno;

    closeFd(plan.slave);
    closeFd(plan.stdoutFd);
    closeFd(plan.stderrFd);
    closeFd(plan.errorPipe);
    if (pid < 0) {
        closeFd(errPipe[0]);
        return Result::failure(cat("fork: ", errnoText(forkErr)));
    }
    pid_ = pid;
    // A pidfd lets poll() wake on exit; it refers to the child even if it has
    // already exited, because only our waitpid() releases the pid.
    pidfd_ = openPidfd(pid_);

    ChildFailure failure{};
    ssize_t n;
    while ((n = ::read(errPipe[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    closeFd(errPipe[0]);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        waitForExit(kDefaultTimeout);  // reap it; it is about to _exit(127)
        return Result::failure(cat("start: ", describeChildFailure(failure, o, *program)));
    }
    return Result::success();
}

// ---- the pump ---------------------------------------------------------------

void PtyTerm::readMaster() {
    std::array<char, 65536> buf;
    for (;;) {
        ssize_t n = ::read(master_, buf.data(), buf.size());
        if (n > 0) {
            output_.append(buf.data(), static_cast<size_t>(n));
            unparsed_.append(buf.data(), static_cast<size_t>(n));
            size_t ready = completeSequencesPrefix(unparsed_);
            vterm_input_write(vt_, unparsed_.data(), ready);
            unparsed_.erase(0, ready);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Linux reports EIO once every slave descriptor is closed and the
        // buffered output has been read.
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
            masterClosed_ = true;
            // Nothing can complete it any more.
            vterm_input_write(vt_, unparsed_.data(), unparsed_.size());
            unparsed_.clear();
        }
        return;
    }
}

void PtyTerm::readPipe(int& fd, std::string& into) {
    std::array<char, 65536> buf;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n > 0) {
            into.append(buf.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) closeFd(fd);
        return;
    }
}

void PtyTerm::flushInput() {
    while (!pendingInput_.empty() && master_ >= 0 && !masterClosed_) {
        ssize_t n = ::write(master_, pendingInput_.data(), pendingInput_.size());
        if (n > 0) {
            pendingInput_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // EAGAIN: the pty is full until the program reads
        }
    }
}

void PtyTerm::tryReap() {
    if (pid_ <= 0 || reaped_) return;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return;
    reaped_ = true;
    closeFd(pidfd_);
    status_ = ExitStatus{};
    if (r < 0) return;  // ECHILD: someone else reaped it; the status is lost
    if (WIFEXITED(st)) {
        status_.exited = true;
        status_.code = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        status_.signaled = true;
        status_.signal = WTERMSIG(st);
    }
}

// One poll() round: waits until something happens or `deadline` passes.
void PtyTerm::pumpOnce(Clock::time_point deadline) {
    std::array<pollfd, 4> fds{};
    nfds_t n = 0;
    auto watch = [&](int fd, short events) {
        if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    };
    bool watchMaster = master_ >= 0 && !masterClosed_;
    if (watchMaster) watch(master_, pendingInput_.empty() ? POLLIN : POLLIN | POLLOUT);
    watch(stdoutPipe_, POLLIN);
    watch(stderrPipe_, POLLIN);
    if (!reaped_) watch(pidfd_, POLLIN);

    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int waitMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    if (running() && pidfd_ < 0) waitMs = std::min(waitMs, kReapPollMs);
    if (n == 0 && waitMs > 0 && !running()) return;  // nothing could ever wake us

    if (::poll(fds.data(), n, waitMs) < 0 && errno != EINTR) return;
    // Reap first: once the child is known to be gone, the reads below are
    // guaranteed to see everything it wrote. They are non-blocking, so read
    // every descriptor regardless of which one woke us.
    tryReap();
    if (watchMaster) {
        readMaster();
        flushInput();
    }
    if (stdoutPipe_ >= 0) readPipe(stdoutPipe_, stdout_);
    if (stderrPipe_ >= 0) readPipe(stderrPipe_, stderr_);
}

// Once the child has gone, collect what it left in the pty and pipes. Data
// still held open by a grandchild is not waited for.
void PtyTerm::drainAfterExit() {
    if (master_ >= 0 && !masterClosed_) readMaster();
    if (stdoutPipe_ >= 0) readPipe(stdoutPipe_, stdout_);
    if (stderrPipe_ >= 0) readPipe(stderrPipe_, stderr_);
}

std::string PtyTerm::failure(std::string_view why) const {
    std::string msg(why);
    if (reaped_) msg += cat(" (program ", status_.describe(), ")");
    return cat(msg, "\n", dump());
}

Result PtyTerm::waitFor(const std::function<bool()>& done, std::string_view what, Timeout timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return Result::success();
        if (pid_ <= 0) {
            return Result::failure(failure(cat("no program started; waiting for ", what)));
        }
        if (reaped_) {
            drainAfterExit();
            if (done()) return Result::success();
            return Result::failure(failure(cat("program ended while waiting for ", what)));
        }
        if (Clock::now() >= deadline) {
            return Result::failure(failure(cat("timed out after ", std::to_string(timeout.count()),
                                               " ms waiting for ", what)));
        }
        pumpOnce(deadline);
    }
}

Result PtyTerm::waitForKeyWait(Timeout timeout) {
    int wanted = keyWaitsTaken_ + 1;
    Result r = waitFor(
        [&] { return keyWaits_ >= wanted; },
        cat("key-wait #", std::to_string(wanted), " (seen ", std::to_string(keyWaits_), ")"),
        timeout);
    if (r) keyWaitsTaken_ = wanted;
    return r;
}

Result PtyTerm::waitForText(std::string_view text, Timeout timeout) {
    return waitFor([&] { return contains(text); }, cat("\"", text, "\" on screen"), timeout);
}

Result PtyTerm::sendKeys(std::string_view bytes, Timeout timeout) {
    // Queued keys would otherwise reach whatever program is started next.
    if (master_ < 0) return Result::failure("sendKeys: no program started");
    pendingInput_.append(bytes);
    flushInput();
    return waitFor([&] { return pendingInput_.empty(); }, "the terminal to accept input", timeout);
}

Result PtyTerm::sendKey(Key key, Mod mods, Timeout timeout) {
    if (master_ < 0) return Result::failure("sendKey: no program started");
    // The emulator encodes the key for the current modes into pendingInput_.
    vterm_keyboard_key(vt_, toVTermKey(key), static_cast<VTermModifier>(mods));
    return sendKeys({}, timeout);
}

bool PtyTerm::sendSignal(int sig) {
    // After waitpid() the pid may belong to someone else.
    if (!running()) return false;
    return ::kill(pid_, sig) == 0;
}

Result PtyTerm::resize(int cols, int rows) {
    if (cols <= 0 || rows <= 0) return Result::failure("resize: size must be positive");
    if (master_ >= 0) {
        struct winsize ws {};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        if (::ioctl(master_, TIOCSWINSZ, &ws) < 0) {
            return Result::failure(cat("TIOCSWINSZ: ", errnoText(errno)));
        }
    }
    vterm_set_size(vt_, rows, cols);
    cols_ = cols;
    rows_ = rows;
    return Result::success();
}

ExitStatus PtyTerm::waitForExit(Timeout timeout) {
    if (pid_ <= 0) return ExitStatus{.timedOut = true};
    auto deadline = Clock::now() + timeout;
    while (!reaped_ && Clock::now() < deadline) pumpOnce(deadline);
    if (!reaped_) return ExitStatus{.timedOut = true};
    drainAfterExit();
    return status_;
}

// ---- reading the screen -----------------------------------------------------

// The project builds without exceptions; a coordinate off the screen is a
// mistake in the test, reported as a test failure (the caller gets a blank).
bool PtyTerm::checkCell(int col, int row) const {
    if (col >= 1 && col <= cols_ && row >= 1 && row <= rows_) return true;
    ADD_FAILURE() << "cell (" << col << "," << row << ") is outside the " << cols_ << "x" << rows_
                  << " screen";
    return false;
}

Cell PtyTerm::cell(int col, int row) const {
    if (!checkCell(col, row)) return Cell{.chars = U" "};
    VTermScreenCell vc{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &vc);
    Cell c;
    // libvterm marks the right half of a wide character with 0xFFFFFFFF.
    if (vc.chars[0] == 0xFFFFFFFF) {
        c.width = 0;
    } else if (vc.chars[0] == 0) {
        c.chars = U" ";
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) c.chars += vc.chars[i];
        c.width = vc.width;
    }
    c.bold = vc.attrs.bold;
    c.italic = vc.attrs.italic;
    c.underline = vc.attrs.underline != VTERM_UNDERLINE_OFF;
    c.blink = vc.attrs.blink;
    c.reverse = vc.attrs.reverse;
    c.strike = vc.attrs.strike;
    c.fg = toColor(vc.fg);
    c.bg = toColor(vc.bg);
    return c;
}

char32_t PtyTerm::charAt(int col, int row) const {
    Cell c = cell(col, row);
    return c.chars.empty() ? 0 : c.chars[0];
}

std::string PtyTerm::rowText(int row, bool trimRight) const {
    if (!checkCell(1, row)) return {};
    std::string text;
    for (int col = 1; col <= cols_; ++col) {
        for (char32_t ch : cell(col, row).chars) appendUtf8(text, ch);
    }
    if (trimRight) text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool PtyTerm::contains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row) {
        if (rowText(row, false).find(text) != std::string::npos) return true;
    }
    return false;
}

Pos PtyTerm::cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(state_, &p);
    return Pos{p.col + 1, p.row + 1};
}

std::string PtyTerm::dump() const {
    std::ostringstream os;
    Pos c = cursor();
    os << "screen " << cols_ << "x" << rows_ << ", cursor " << c
       << (cursorVisible_ ? " visible" : " hidden")
       << (altScreen_ ? ", alternate screen" : ", main screen") << ", key-waits " << keyWaits_
       << "\n";
    int lastUsed = rows_;
    while (lastUsed > 1 && rowText(lastUsed).empty()) --lastUsed;
    for (int row = 1; row <= lastUsed; ++row) {
        os << (row < 10 ? " " : "") << row << "|" << rowText(row) << "\n";
    }
    if (lastUsed < rows_) os << "   (rows " << lastUsed + 1 << "-" << rows_ << " blank)\n";
    return os.str();
}

// ---- printing -----------------------------------------------------------------

std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << (r.ok ? "ok" : r.message);
}

std::string ExitStatus::describe() const {
    if (timedOut) return "still running";
    if (exited) return cat("exited with status ", std::to_string(code));
    if (signaled) {
        const char* name = sigabbrev_np(signal);
        return cat("killed by signal ", std::to_string(signal),
                   name ? cat(" (SIG", name, ")") : "");
    }
    return "ended with unknown status";
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) { return os << s.describe(); }

std::ostream& operator<<(std::ostream& os, const Color& c) {
    if (c.indexed) return os << "palette(" << int(c.index) << ")";
    return os << "rgb(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << ")";
}

std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "(" << p.col << "," << p.row << ")";
}

std::string toUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

}  // namespace ptyterm

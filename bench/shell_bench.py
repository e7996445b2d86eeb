#!/usr/bin/env python3
"""The jump a user types, through each shell's function, against the bare form in the same shell.

    bench/shell_bench.py --jx JX [--rounds R] [--jumps N] [--rows FILE] [--name musl]

For every shell installed, an interactive shell in a pseudo-terminal runs N one-candidate jumps in
a loop through the function (`jx NAME`), then N through `cd "$(command jx NAME)"`, alternating, R
rounds; each figure is the median of the function's rounds over the median of the bare form's.
The loop's own steps (a cd back, a counter) are in both. bash's jump is also set against
zoxide's `z NAME` where zoxide is installed, and what the init line adds to a shell's start is
printed (the shell run with the line against the shell run with `true`, alternating).

Rows for bench/run go to --rows, tab-separated: figure, the build's figure in the column of
--name, the other column "-", target, result, medians.
"""

import argparse
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PATTERN = "benchlib"


def sh_loop(body, jumps, start):
    return (f'i=0; while [ "$i" -lt {jumps} ]; do {body}; cd -- "{start}"; '
            'i=$((i+1)); done')


# name, program, interactive argv, lines that load the function, the loop of the function's
# jump, the loop of the bare form, the target.
def shells(jumps, start):
    sh_fn = sh_loop(f"jx {PATTERN}", jumps, start)
    sh_bare = sh_loop(f'cd -- "$(command jx {PATTERN})"', jumps, start)
    fish_loop = ("set i 0; while test $i -lt {n}; {body}; cd {s}; set i (math $i + 1); end")
    tcsh_loop = "@ i = 0\nwhile ($i < {n})\n{body}\ncd {s}\n@ i++\nend"
    elvish_loop = "range {n} | each {{|_| {body}; cd {s} }}"
    xonsh_loop = "for _ in range({n}):\n    {body}\n    cd {s}\n"
    posix_load = ['eval "$(jx --init posix)"']
    return [
        ("bash", ["bash", "--norc", "--noprofile", "-i"], ['eval "$(jx --init bash)"'], sh_fn,
         sh_bare, 1.3),
        ("zsh", ["zsh", "-f", "-i"], ['eval "$(jx --init zsh)"'], sh_fn, sh_bare, 1.3),
        ("fish", ["fish", "--no-config", "-i"], ["jx --init fish | source"],
         fish_loop.format(n=jumps, s=start, body=f"jx {PATTERN}"),
         fish_loop.format(n=jumps, s=start, body=f"cd (command jx {PATTERN})"), 1.3),
        ("dash", ["dash", "-i"], posix_load, sh_fn, sh_bare, 1.3),
        ("ksh", ["ksh", "-i"], posix_load, sh_fn, sh_bare, 1.3),
        ("mksh", ["mksh", "-i"], posix_load, sh_fn, sh_bare, 1.3),
        ("yash", ["yash", "-i", "--norcfile"], posix_load, sh_fn, sh_bare, 1.3),
        ("tcsh", ["tcsh", "-f", "-i"], ["jx --init tcsh > $HOME/jx.tcsh", "source $HOME/jx.tcsh"],
         tcsh_loop.format(n=jumps, s=start, body=f"jx {PATTERN}"),
         tcsh_loop.format(n=jumps, s=start, body=f'cd "`\\jx {PATTERN}`"'), 1.5),
        ("elvish", ["elvish", "-norc"], ["eval (jx --init elvish | slurp)"],
         elvish_loop.format(n=jumps, s=start, body=f"jx {PATTERN}"),
         elvish_loop.format(n=jumps, s=start, body=f"cd (e:jx {PATTERN})"), 1.5),
        ("xonsh", ["xonsh", "--no-rc", "-i"],
         ["exec(compile(__import__('subprocess').check_output(['jx', '--init', 'xonsh']), "
          "'jx', 'exec'))"],
         xonsh_loop.format(n=jumps, s=start, body=f"jx {PATTERN}"),
         xonsh_loop.format(n=jumps, s=start, body=f"cd @($(command jx {PATTERN}).rstrip())"),
         1.5),
    ]


class Session:
    """An interactive shell in a pseudo-terminal, driven line by line."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.count = 0
        self.seen = b""

    def read_until(self, token, timeout=120):
        end = time.monotonic() + timeout
        while token not in self.seen:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {token!r} from the shell; last output {self.seen[-300:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    raise TimeoutError("the shell ended")
        self.seen = self.seen[self.seen.index(token) + len(token):]

    def run(self, text, echo):
        """Sends `text`, then a line that prints a token of its own; the seconds until it shows."""
        self.count += 1
        token = f"bench-done-{self.count}"
        line = echo.format(a=token[:6], b=token[6:])
        began = time.monotonic()
        os.write(self.fd, (text + "\n" + line + "\n").encode())
        self.read_until(token.encode())
        return time.monotonic() - began

    def close(self):
        try:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        except OSError:
            pass
        os.close(self.fd)


# Prints a token with its halves apart on the typed line, so that the line's echo never matches.
def echo_line(name):
    return "print('{a}' + '{b}')" if name == "xonsh" else "echo {a}''{b}"


def timed_rounds(session, name, fn, bare, rounds):
    echo = echo_line(name)
    session.run(fn, echo)  # warm-up: caches, the list's pages
    session.run(bare, echo)
    fns, bares = [], []
    for _ in range(rounds):
        fns.append(session.run(fn, echo))
        bares.append(session.run(bare, echo))
    return statistics.median(fns), statistics.median(bares)


def make_tree(base):
    start = os.path.join(base, "start")
    os.makedirs(start)
    lines = []
    for i in range(254):
        path = os.path.join(base, "tree", f"dir{i:03d}", "src")
        os.makedirs(path)
        lines.append(path)
    target = os.path.join(base, "tree", "deep", PATTERN)
    os.makedirs(target)
    lines.insert(200, target)
    return start, target, lines


def start_cost(program, args_with, args_without, env, cwd, rounds):
    withs, withouts = [], []
    for _ in range(rounds):
        for argv, into in ((args_with, withs), (args_without, withouts)):
            began = time.monotonic()
            subprocess.run([program] + argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            into.append(time.monotonic() - began)
    return statistics.median(withs), statistics.median(withouts)


START_ARGS = {
    "bash": (["--norc", "--noprofile", "-c"], 'eval "$(jx --init bash)"'),
    "zsh": (["-f", "-c"], 'eval "$(jx --init zsh)"'),
    "fish": (["--no-config", "-c"], "jx --init fish | source"),
    "dash": (["-c"], 'eval "$(jx --init posix)"'),
    "ksh": (["-c"], 'eval "$(jx --init posix)"'),
    "mksh": (["-c"], 'eval "$(jx --init posix)"'),
    "yash": (["--norcfile", "-c"], 'eval "$(jx --init posix)"'),
    "tcsh": (["-f", "-c"], "source $HOME/jx.tcsh"),
    "elvish": (["-norc", "-c"], "eval (jx --init elvish | slurp)"),
    "xonsh": (["--no-rc", "-c"], "exec(compile(__import__('subprocess').check_output(['jx', "
              "'--init', 'xonsh']), 'jx', 'exec'))"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jx", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jumps", type=int, default=100)
    parser.add_argument("--rows")
    parser.add_argument("--name", default="musl")
    parser.add_argument("--only", help="comma-separated shells")
    options = parser.parse_args()
    base = tempfile.mkdtemp(prefix="jxshellbench.")
    rows = open(options.rows, "a") if options.rows else None
    failed = False
    try:
        bindir = os.path.join(base, "bin")
        os.makedirs(bindir)
        shutil.copy(options.jx, os.path.join(bindir, "jx"))
        start, target, lines = make_tree(base)
        with open(os.path.join(bindir, "jx.dat"), "w", newline="") as listfile:
            listfile.write("".join(line + "\r\n" for line in lines))
        home = os.path.join(base, "home")
        os.makedirs(home)
        env = {"PATH": bindir + ":/usr/local/bin:/usr/bin:/bin", "HOME": home, "TERM": "xterm",
               "LANG": "C.UTF-8", "TMPDIR": base, "XDG_DATA_HOME": os.path.join(base, "data"),
               "XDG_CONFIG_HOME": os.path.join(base, "config"), "PS1": "$ ",
               "_ZO_DATA_DIR": os.path.join(base, "zoxide")}
        subprocess.run(["jx", "--init", "tcsh"], env=env, stdout=open(os.path.join(home, "jx.tcsh"), "w"),
                       check=True)
        column = (lambda cell: (cell, "-")) if options.name == "musl" else (lambda cell: ("-", cell))
        wanted = options.only.split(",") if options.only else None
        print(f"jumps through each shell's function vs cd \"$(command jx NAME)\", "
              f"{options.rounds} alternating rounds of {options.jumps}, median ms a jump")
        bash_fn = None
        for name, argv, load, fn, bare, target_ratio in shells(options.jumps, start):
            if wanted and name not in wanted:
                continue
            if shutil.which(argv[0]) is None:
                print(f"{name}: not installed")
                continue
            session = Session(argv, env, start)
            try:
                for line in load:
                    session.run(line, echo_line(name))
                fn_time, bare_time = timed_rounds(session, name, fn, bare, options.rounds)
            except TimeoutError as error:
                print(f"{name}: {error}")
                failed = True
                if rows:
                    rows.write(f"{name}: function jump vs bare cd\t-\t-\t-\tERROR\t-\n")
                continue
            finally:
                session.close()
            per_fn = fn_time / options.jumps * 1000
            per_bare = bare_time / options.jumps * 1000
            ratio = fn_time / bare_time
            if name == "bash":
                bash_fn = fn_time
            verdict = "PASS" if ratio <= target_ratio else "FAIL"
            print(f"{name}: function {per_fn:.3f} ms, bare {per_bare:.3f} ms, {ratio:.2f}x "
                  f"(target <= {target_ratio})")
            if rows:
                cells = column(f"{ratio:.2f}x")
                rows.write(f"{name}: jx NAME through the function vs cd \"$(command jx NAME)\"\t"
                           f"{cells[0]}\t{cells[1]}\t<= {target_ratio:.2f}\t{verdict}\t"
                           f"{per_fn:.3f} ms / {per_bare:.3f} ms a jump\n")
        if bash_fn is not None and shutil.which("zoxide") and (not wanted or "bash" in wanted):
            for path in lines:
                subprocess.run(["zoxide", "add", path], env=env, check=False,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            session = Session(["bash", "--norc", "--noprofile", "-i"], env, start)
            try:
                for line in ['eval "$(jx --init bash)"', 'eval "$(zoxide init bash)"']:
                    session.run(line, "echo {a}''{b}")
                z_loop = sh_loop(f"z {PATTERN}", options.jumps, start)
                fn_loop = sh_loop(f"jx {PATTERN}", options.jumps, start)
                jx_time, z_time = timed_rounds(session, "bash", fn_loop, z_loop, options.rounds)
            finally:
                session.close()
            ratio = jx_time / z_time
            verdict = "PASS" if ratio <= 0.5 else "FAIL"
            print(f"bash: jx {jx_time / options.jumps * 1000:.3f} ms, zoxide's z "
                  f"{z_time / options.jumps * 1000:.3f} ms, {ratio:.2f}x (target <= 0.5)")
            if rows:
                cells = column(f"{ratio:.2f}x")
                rows.write(f"bash: jx NAME vs zoxide's z NAME\t{cells[0]}\t{cells[1]}\t<= 0.50\t"
                           f"{verdict}\t{jx_time / options.jumps * 1000:.3f} ms / "
                           f"{z_time / options.jumps * 1000:.3f} ms a jump\n")
        print("what the init line adds to a shell's start (median of alternating runs)")
        for name, (args, line) in START_ARGS.items():
            if (wanted and name not in wanted) or shutil.which(name) is None:
                continue
            with_line, without = start_cost(name, args + [line], args + ["true"], env, start,
                                            max(options.rounds * 4, 10))
            added = (with_line - without) * 1000
            print(f"{name}: {added:.2f} ms added to a start of {without * 1000:.2f} ms")
            if rows:
                cells = column(f"{added:+.2f} ms")
                rows.write(f"{name}: the init line at start\t{cells[0]}\t{cells[1]}\t-\t-\t"
                           f"{with_line * 1000:.2f} ms / {without * 1000:.2f} ms\n")
    finally:
        shutil.rmtree(base, ignore_errors=True)
        if rows:
            rows.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the end-to-end scripts share: their command line, failing a case,
bounded waits, files a script in a terminal leaves behind, child processes
that die with the script, the picture's colours as a screen shows them, a
program that asks a terminal for its palette, the CPU time a process has
used, and the home a case runs in."""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE


# ---- The command line --------------------------------------------------------

class _ListCases(argparse.Action):
    def __init__(self, option_strings, dest, cases, **options):
        super().__init__(option_strings, dest, nargs=0, **options)
        self.cases = cases

    def __call__(self, parser, namespace, values, option_string=None):
        print("\n".join(self.cases))
        parser.exit()


def case_parser(cases, description=None):
    """A command line that names one of `cases` to run, or with --list prints
    every case's name, one a line: the build makes a test of each, so that a
    script's cases are listed in the script alone."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("case", choices=sorted(cases))
    parser.add_argument("--list", action=_ListCases, cases=cases,
                        help="print the names of the cases and exit")
    return parser


# ---- Failing a case ------------------------------------------------------------

class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, seconds, what, interval=0.1):
    """Polls `predicate` until it gives something true, for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {seconds}s waiting for {what}")
        time.sleep(interval)


def read_file(path, binary=False):
    """What the file holds, or None where it is not there (yet): a script
    running in a terminal writes its files when it gets that far."""
    try:
        with open(path, "rb" if binary else "r") as f:
            return f.read()
    except FileNotFoundError:
        return None


# ---- The picture's colours ------------------------------------------------

def expand(component):
    """A 6-bit palette component in 8 bits, by bit replication."""
    return ((component << 2) | (component >> 4)) & 0xFF


FRAME_RED = (expand(57), expand(10), expand(10))      # 231, 40, 40
BANNER_BLUE = (expand(25), expand(25), expand(60))    # 101, 101, 243
WHITE = (255, 255, 255)


# ---- A terminal's palette -------------------------------------------------

# A program to run in a terminal: asks it for palette entries 240..255, one
# to a query (some terminals answer no query that asks for several), and
# writes its answers to the file named by its argument, an entry and its
# colour a line; the device-attributes answer, asked last, ends the wait.
PALETTE_QUERY = r"""
import os, re, select, sys, termios, time, tty
fd = sys.stdin.fileno()
saved = termios.tcgetattr(fd)
tty.setraw(fd)
try:
    os.write(1, b"".join(b"\x1b]4;%d;?\x07" % n for n in range(240, 256)) + b"\x1b[c")
    data, deadline = b"", time.monotonic() + 5
    while not re.search(rb"\x1b\[\?[0-9;]*c", data) and time.monotonic() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            data += os.read(fd, 4096)
finally:
    termios.tcsetattr(fd, termios.TCSANOW, saved)
entries = re.findall(rb"\x1b\]4;(\d+);(rgb:[0-9a-fA-F/]+)", data)
with open(sys.argv[1] + ".tmp", "w") as out:
    out.write("".join(f"{n.decode()} {c.decode()}\n" for n, c in entries))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
"""


# ---- Processes that die with the script -----------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def die_with_parent(sig=signal.SIGKILL):
    """In a child about to run a program: `sig` when this script goes away."""
    _libc.prctl(_PR_SET_PDEATHSIG, sig, 0, 0, 0)


def _die_with_parent(sig):
    return lambda: die_with_parent(sig)


def start(command, env=None, death=signal.SIGKILL, **options):
    """Starts `command`; it gets `death` when this script goes away."""
    return subprocess.Popen(command, env=env, preexec_fn=_die_with_parent(death), **options)


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.kill()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


def ask_to_end(process, seconds=10):
    """SIGTERM, so that a server takes its sockets and locks with it, and
    SIGKILL where it has not ended within `seconds`."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        stop(process)


def wait_exit(process, seconds, what):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: still running after {seconds} s")


def cpu_seconds(pid):
    """The CPU time all of a process's threads have run so far, in seconds:
    schedstat's nanoseconds, where stat's utime and stime count in whole
    clock ticks (10 ms), too coarse for a program that needs a few ms a
    second."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that just ended
    return total / 1e9


# ---- Running one case ------------------------------------------------------

# The home and the XDG folders, each as the environment names it.
HOME_FOLDERS = ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")


def make_home():
    """Makes the home folders the environment names, where they are missing:
    the build gives each case a scratch home of its own in the build tree
    (corvantis_add_e2e in tests/CMakeLists.txt), so that nothing the case
    runs writes into the user's home. That scratch home, which the build
    names again in CORVANTIS_E2E_HOME, starts empty at every run, so that no
    browser profile or cache carries over from the last."""
    scratch = os.environ.get("CORVANTIS_E2E_HOME")
    if scratch and scratch == os.environ.get("HOME"):
        shutil.rmtree(scratch, ignore_errors=True)
    for name in HOME_FOLDERS:
        path = os.environ.get(name)
        if path:
            os.makedirs(path, exist_ok=True)


def descendants(pid):
    """The processes `pid` started, and theirs."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                children = [int(child) for child in listing.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


def pids_with(entry):
    """The processes whose environment holds `entry` (b"NAME=value"), but
    this script; those of other users, and those gone meanwhile, are not
    seen."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as source:
                if entry in source.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            continue
    return found


_PR_SET_CHILD_SUBREAPER = 36


def _end_leftovers():
    """Ends whatever the case left running. This script is the subreaper of
    everything it started, so a daemon that a program under test set going
    and that left its parent (a D-Bus bus a terminal autolaunched, say) is
    still found here, not adopted by init and forgotten."""
    for pid in descendants(os.getpid()):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class CaseTimeout(Exception):
    """The case ran out of time or the script was told to end. Not a Failure,
    so that no case's own `except Failure` can swallow it."""


def run_case(name, case, seconds):
    """Runs `case()` within `seconds`, prints PASS or FAIL with the reason and
    returns the exit status: the case's own (SKIP, say), else 0 or 1.
    Everything the case started is ended as the exception unwinds it."""
    make_home()
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def out_of_time(number, frame):
        raise CaseTimeout(f"the case took longer than {seconds} s")

    def told_to_end(number, frame):
        raise CaseTimeout(f"ended by signal {number}")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, told_to_end)
    signal.signal(signal.SIGHUP, told_to_end)
    signal.alarm(seconds)
    try:
        status = case() or 0
    except (Failure, CaseTimeout) as failure:
        print(f"FAIL {name}: {failure}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        _end_leftovers()
    if status == 0:
        print(f"PASS {name}")
    return status

# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show as a client of an X server: started with the server's
environment, its exit status and what it printed once it ends, and the
processes it started gone with it."""

import itertools
import os
import signal
import subprocess
import time

from e2e_common import Failure, check, pids_with, start, stop, wait_exit

END_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


class Show:
    """The show on `server`, with the server's environment or `env`."""

    def __init__(self, server, binary, env=None):
        self.server, self.binary, self.process, self.env = server, binary, None, env

    def __enter__(self):
        env, self.mark = marked(self.env if self.env is not None else self.server.env())
        self.process = start([self.binary], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self

    def __exit__(self, *exc):
        stop(self.process)

    def alive(self):
        return self.process.poll() is None

    def ended(self, seconds, what):
        """The show's exit status and what it printed, once it has ended
        within `seconds` and left nothing running."""
        status = wait_exit(self.process, seconds, what)
        out, err = self.process.communicate(timeout=10)
        check_nothing_left(self.mark, what)
        return status, out.decode(errors="replace"), err.decode(errors="replace")


# Every process started from a show's environment inherits this variable,
# set to a value of that show's own (Show.__enter__): whatever still runs
# with it once the show has ended was left behind by the show, or by a library
# it loaded, however far it went (a daemon that left its session included).
MARK = "CORVANTIS_E2E_MARK"
_marks = itertools.count()


def marked(env):
    """`env` with a mark of its own, and that mark."""
    mark = f"{os.getpid()}.{next(_marks)}"
    return {**env, MARK: mark}, mark


def processes_marked(mark):
    """The processes running with `mark` in their environment, as pid and
    command line; zombies have none left, and ended."""
    found = []
    for pid in pids_with(f"{MARK}={mark}".encode()):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as source:
                command = source.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue  # gone meanwhile
        found.append((pid, command))
    return found


def check_nothing_left(mark, what, seconds=30):
    """Once the show has ended, every process it started ends too, within
    `seconds`: room for a busy machine, since how soon is not the question."""
    deadline = time.monotonic() + seconds
    while True:
        left = processes_marked(mark)
        if not left:
            return
        if time.monotonic() > deadline:
            raise Failure(f"{what}: the show ended and left running: "
                          + "; ".join(f"{pid} {command}" for pid, command in left))
        time.sleep(0.05)


def check_ends_within(show, seconds, expected, what):
    """The show ends within `seconds` with status `expected`, nothing on
    stderr, and takes the processes it started with it (the one that asks
    OpenGL may be waiting on the X server too)."""
    started = time.monotonic()
    status = wait_exit(show.process, seconds + 5, what)
    took = time.monotonic() - started
    status, out, err = show.ended(0, what)
    check(status == expected, f"{what}: exit status {status}, not {expected}\n{out}{err}")
    check(took < seconds, f"{what}: took {took:.2f} s to end the show")
    check(err == "", f"{what}: printed on stderr:\n{err}")

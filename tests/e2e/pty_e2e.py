#!/usr/bin/env python3
"""The real show on a pseudo-terminal this script holds the other end of.

Unlike a tmux pane, the other end here can stop reading (as a hung
connection or a stopped terminal emulator does), hang up, or start the show
in a session of its own with no shell to continue it after a stop. The show
is the session's leader and the pseudo-terminal its controlling terminal.

    pty_e2e.py CASE --show PATH

Every case is bounded in time and kills the show on every way out.
"""

import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from e2e_common import case_parser, check, run_case, wait_for

CASE_BUDGET_SECONDS = 100  # well inside the ctest timeout
ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[?1049l"
PROMPT = b"Hit any key to return to system"
DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
SYSCALL_WRITE = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)


class PtyShow:
    """The show on a new pseudo-terminal of 160x50 cells, with a thread
    reading everything it writes until told to stop reading."""

    def __init__(self, show, term="xterm-256color", columns=160, rows=50):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.done = False
        self.errors = tempfile.TemporaryFile()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TERM"] = term
        self.process = subprocess.Popen(
            [show], stdin=self.slave, stdout=self.slave, stderr=self.errors, env=env,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.pid = self.process.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.done:
            if not self.reading.wait(0.05):
                continue
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if ready:
                    data = os.read(self.master, 65536)
                    with self.lock:
                        self.output += data
            except OSError:
                time.sleep(0.05)  # the show has ended and the slave side with it

    def seen(self, since=0):
        with self.lock:
            return bytes(self.output[since:])

    def wait_for_output(self, part, seconds, since=0):
        return wait_for(lambda: part in self.seen(since), seconds, f"{part!r} on the terminal")

    def stop_reading(self):
        self.reading.clear()
        time.sleep(0.2)  # a read under way finishes

    def send(self, data):
        os.write(self.master, data)

    def alive(self):
        return self.process.poll() is None

    def exit_status(self, seconds):
        """The show's exit status as a shell reports it, or None if it is
        still running after `seconds`."""
        try:
            code = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        return 128 - code if code < 0 else code

    def modes(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        self.done = True
        self.reader.join()
        os.close(self.master)
        self.master = None

    def close(self):
        self.done = True
        self.reader.join()
        if self.alive():
            self.process.kill()
            self.process.wait()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.errors.seek(0)
        errors = self.errors.read().decode(errors="replace")
        if errors:
            print("the show's standard error:\n" + errors)


def syscall(pid):
    try:
        with open(f"/proc/{pid}/syscall") as f:
            return f.read().split()[0]
    except (OSError, IndexError):
        return None


def blocked_in_write(show):
    """True once the show has sat in write() for half a second."""
    for _ in range(10):
        if syscall(show.pid) != str(SYSCALL_WRITE):
            return False
        time.sleep(0.05)
    return True


def check_modes_back(show):
    check(show.modes() == show.modes_before,
          f"tty modes changed: before {show.modes_before}, after {show.modes()}")


# --- The cases ----------------------------------------------------------------

def blocked_write(number):
    """The terminal stops reading while the palette turns: the show blocks
    in write(). An end signal still ends it at once with 128 + the signal,
    the terminal's modes given back and its output left blocking."""
    def case(show_path, sanitized):
        show = PtyShow(show_path)
        try:
            show.wait_for_output(ENTER_SCREEN, 30)
            wait_for(lambda: len(show.seen()) > 200000, 60, "the picture to build up")
            show.stop_reading()
            if SYSCALL_WRITE is None or syscall(show.pid) is None:
                time.sleep(5)  # no way to see the write: give it time to fill the buffer
            else:
                wait_for(lambda: blocked_in_write(show), 60, "the show to block in write()")
            os.kill(show.pid, number)
            status = show.exit_status(10)
            check(status is not None, "the show is still alive 10 s after the signal")
            check(status == 128 + number, f"exit status {status}, expected {128 + number}")
            check_modes_back(show)
            flags = fcntl.fcntl(show.slave, fcntl.F_GETFL)
            check(flags & os.O_NONBLOCK == 0, "the terminal was left non-blocking")
        finally:
            show.close()
    return case


def at_the_prompt(number):
    """With TERM=dumb the show ends with the early fault and waits at its
    prompt: an end signal ends the wait with 128 + the signal, a hang-up
    (the terminal closed) with 129."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, term="dumb")
        try:
            show.wait_for_output(PROMPT, 30)
            time.sleep(0.3)
            check(show.alive(), "the show did not wait for a key")
            if number is None:
                show.hang_up()
                expected = 128 + signal.SIGHUP
            else:
                os.kill(show.pid, number)
                expected = 128 + number
            status = show.exit_status(10)
            check(status is not None, "the show still waits for a key 10 s later")
            check(status == expected, f"exit status {status}, expected {expected}")
            if number is not None:
                check_modes_back(show)
        finally:
            show.close()
    return case


def case_orphaned_stop(show_path, sanitized):
    """SIGTSTP to a show whose process group has no shell to continue it:
    the kernel drops the stop, and the show takes the terminal back at once,
    raw, on its own screen, so that a plain q quits."""
    show = PtyShow(show_path)
    try:
        show.wait_for_output(ENTER_SCREEN, 30)
        wait_for(lambda: len(show.seen()) > 100000, 60, "the picture to build up")
        mark = len(show.seen())
        os.kill(show.pid, signal.SIGTSTP)
        show.wait_for_output(LEAVE_SCREEN, 10, since=mark)
        after_leave = mark + show.seen(mark).index(LEAVE_SCREEN)
        show.wait_for_output(ENTER_SCREEN, 5, since=after_leave)
        wait_for(lambda: show.modes()[3] & (termios.ICANON | termios.ECHO) == 0, 5,
                 "raw mode again")
        check(show.alive(), "the show ended")
        show.send(b"q")
        status = show.exit_status(10)
        check(status is not None, "q did not quit the show after the dropped stop")
        check(status == 0, f"exit status {status}, expected 0")
        check_modes_back(show)
    finally:
        show.close()


def case_crash_while_asking(show_path, sanitized):
    """A crash while the show waits for the terminal's replies to its
    queries (a terminal that answers nothing makes it wait longest) still
    gives the terminal its modes back."""
    show = PtyShow(show_path)
    try:
        deadline = time.monotonic() + 30
        while DEVICE_ATTRIBUTES_QUERY not in show.seen():
            check(time.monotonic() < deadline, "the show sent no device-attributes query")
            time.sleep(0.001)
        os.kill(show.pid, signal.SIGSEGV)
        check(show.exit_status(10) is not None, "the show is still alive 10 s after the crash")
        check(ENTER_SCREEN not in show.seen(), "the crash came too late: the show took the screen")
        check_modes_back(show)
    finally:
        show.close()


CASES = {
    "blocked_write_sigterm": blocked_write(signal.SIGTERM),
    "blocked_write_sighup": blocked_write(signal.SIGHUP),
    "blocked_write_sigquit": blocked_write(signal.SIGQUIT),
    "prompt_sigterm": at_the_prompt(signal.SIGTERM),
    "prompt_sighup": at_the_prompt(signal.SIGHUP),
    "prompt_sigquit": at_the_prompt(signal.SIGQUIT),
    "prompt_hang_up": at_the_prompt(None),
    "orphaned_stop": case_orphaned_stop,
    "crash_while_asking": case_crash_while_asking,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--sanitized", action="store_true")
    arguments = parser.parse_args()

    show = os.path.abspath(arguments.show)
    return run_case(arguments.case, lambda: CASES[arguments.case](show, arguments.sanitized),
                    CASE_BUDGET_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

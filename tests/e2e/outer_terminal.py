# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The terminal the user sees, outside a multiplexer (tmux, GNU screen, the
mosh client), played by this script: a pseudo-terminal whose far side it
reads, counting every byte the program on it writes, answering the queries
that reach it as a 256-colour xterm does, and keeping the palette it is set
to. The bytes and the palette are those at the user's end, whatever the
multiplexer made of the show's."""

import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import termios
import threading
import time

from e2e_common import die_with_parent

# The palette the terminal starts with and tells when asked: a colour of
# each entry's own, so that an entry set back to a wrong one shows.
PALETTE = {entry: ((entry * 7) % 256, (255 - entry) % 256, (entry * 13) % 256)
           for entry in range(256)}

# What the terminal answers, by the query's pattern.
_ANSWERS = (
    (re.compile(rb"\x1b\[c"), lambda terminal, match: b"\x1b[?62;22c"),
    (re.compile(rb"\x1b\[>c"), lambda terminal, match: b"\x1b[>41;379;0c"),
    (re.compile(rb"\x1b\[>q"), lambda terminal, match: b"\x1bP>|XTerm(379)\x1b\\"),
    (re.compile(rb"\x1b\[18t"),
     lambda terminal, match: b"\x1b[8;%d;%dt" % (terminal.rows, terminal.columns)),
    (re.compile(rb"\x1b\[6n"), lambda terminal, match: b"\x1b[1;1R"),
    (re.compile(rb"\x1b\]4;(\d+);\?(?:\x07|\x1b\\)"),
     lambda terminal, match: terminal.palette_answer(int(match.group(1)))),
)
_PALETTE_SET = re.compile(rb"\x1b\](4|104)((?:;[^\x07\x1b]*)?)(?:\x07|\x1b\\)")
# No sequence the terminal looks for is longer: a look back over this many
# bytes finds one that came cut in two.
_LONGEST = 64


def _controlling_terminal():
    """In the child: the pseudo-terminal is its controlling terminal, and it
    dies with this script."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    die_with_parent()


class OuterTerminal:
    """`command` on a new pseudo-terminal of `columns` x `rows`, started in
    a session of its own with the pseudo-terminal as its controlling
    terminal, and a thread that reads and answers it."""

    def __init__(self, command, columns=80, rows=24, env=None):
        self.columns, self.rows = columns, rows
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.lock = threading.Lock()
        self.output = bytearray()
        self.times = []  # (time, bytes so far) after each read
        self.palette = dict(PALETTE)
        self.palette_sets = 0  # OSC 4 sequences that set an entry
        self.scanned = 0
        self.done = False
        self.process = subprocess.Popen(command, env=env, stdin=slave, stdout=slave,
                                        stderr=slave, start_new_session=True,
                                        preexec_fn=_controlling_terminal)
        os.close(slave)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def palette_answer(self, entry):
        red, green, blue = self.palette.get(entry, (0, 0, 0))
        return b"\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x07" % (
            entry, red, red, green, green, blue, blue)

    def _read(self):
        while not self.done:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.05)
                if not ready:
                    continue
                data = os.read(self.master, 65536)
            except OSError:
                return  # the program has gone and the pseudo-terminal with it
            if not data:
                return
            with self.lock:
                self.output += data
                self.times.append((time.monotonic(), len(self.output)))
                answers = self._take()
            if answers:
                try:
                    os.write(self.master, answers)
                except OSError:
                    return

    def _take(self):
        """Answers the queries and applies the palette changes that came
        since the last look; the answers."""
        start = max(0, self.scanned)
        text = bytes(self.output[start:])
        found = []
        for pattern, answer in _ANSWERS:
            found += [(match.start(), answer, match) for match in pattern.finditer(text)]
        found += [(match.start(), None, match) for match in _PALETTE_SET.finditer(text)]
        answers = b""
        last = 0
        for _, answer, match in sorted(found, key=lambda item: item[0]):
            last = max(last, match.end())
            if answer is not None:
                answers += answer(self, match)
            else:
                self._apply(match)
        self.scanned = start + max(last, len(text) - _LONGEST)
        return answers

    def _apply(self, match):
        fields = match.group(2).decode("ascii", "replace").split(";")[1:]
        if match.group(1) == b"4":
            for index, colour in zip(fields[0::2], fields[1::2]):
                if colour.startswith("rgb:"):
                    self.palette[int(index)] = tuple(
                        int(c, 16) * 255 // (16 ** len(c) - 1) for c in colour[4:].split("/"))
                    self.palette_sets += 1
        else:
            for index in [int(f) for f in fields if f] or list(PALETTE):
                self.palette[index] = PALETTE[index]

    def size(self):
        with self.lock:
            return len(self.output)

    def seen(self, since=0):
        with self.lock:
            return bytes(self.output[since:])

    def rate(self, seconds):
        """The bytes a second that reach the terminal over the next
        `seconds`."""
        before, began = self.size(), time.monotonic()
        time.sleep(seconds)
        return (self.size() - before) / (time.monotonic() - began)

    def changed_entries(self):
        """The palette entries whose colour is not the terminal's own."""
        with self.lock:
            return sorted(n for n, colour in self.palette.items() if colour != PALETTE[n])

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        self.done = True
        self.reader.join()
        if self.process.poll() is None:
            self.process.kill()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        os.close(self.master)

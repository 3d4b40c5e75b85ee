#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The real show in a real terminal: a private tmux server, one pane, with
a client attached whose terminal is this script (outer_terminal): the
user's terminal, which answers as xterm does and counts what reaches it.

Each case starts the show in a pane with no graphical display, looks at what
the pane shows (capture-pane -e gives the colours of every cell: 24-bit, or
palette entries, whose colours the pane's output log tells), types keys,
sends signals, and checks that the terminal is given back: the main screen,
the cursor, the tty modes exactly as they were, and the palette entries of
the terminal outside. Some cases put GNU screen or mosh in the pane, with
the show inside: the pane is then the user's terminal.

    terminal_e2e.py CASE --show PATH

Every case is bounded in time and removes its tmux server, the show and its
files on every way out.
"""

import dataclasses
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import termios
import tempfile
import time

from e2e_common import (BANNER_BLUE, FRAME_RED, SKIP, WHITE, Failure, case_parser, check,
                        cpu_seconds, read_file, run_case, wait_for)
from outer_terminal import OuterTerminal
from show_output import PassLog, frames_in


CASE_BUDGET_SECONDS = 100  # well inside the ctest timeout
PICTURE_WAIT_SECONDS = 60  # the build-up takes about four seconds unhurried


# --- Reading a capture ----------------------------------------------------

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_CSI = re.compile(r"\x1b\[[0-9;:?]*[@-~]")


def apply_sgr(parameters, state, palette=None):
    """Updates state [foreground, background, reverse] by one SGR sequence.
    A palette entry's colour is the one `palette` gives it, else ("entry", n);
    the 16 colours' are xterm's."""
    fields = parameters.split(";") if parameters else ["0"]
    i = 0
    while i < len(fields):
        field = fields[i] or "0"
        if field == "0":
            state[:] = [None, None, False]
        elif field in ("38", "48") and i + 1 < len(fields):
            if fields[i + 1] == "2" and i + 4 < len(fields):
                state[0 if field == "38" else 1] = tuple(int(c) for c in fields[i + 2:i + 5])
                i += 4
            elif fields[i + 1] == "5" and i + 2 < len(fields):
                entry = int(fields[i + 2])
                colour = (palette or {}).get(entry, xterm_colour(entry))
                state[0 if field == "38" else 1] = colour
                i += 2
        elif field.isdigit() and (30 <= int(field) <= 37 or 90 <= int(field) <= 97):
            state[0] = XTERM_16[int(field) % 10 + (8 if int(field) >= 90 else 0)]
        elif field.isdigit() and (40 <= int(field) <= 47 or 100 <= int(field) <= 107):
            state[1] = XTERM_16[int(field) % 10 + (8 if int(field) >= 100 else 0)]
        elif field == "39":
            state[0] = None
        elif field == "49":
            state[1] = None
        elif field == "7":
            state[2] = True
        elif field == "27":
            state[2] = False
        i += 1


# xterm's first 16 colours as it comes, for SGR 30..37, 90..97 (the 16
# colours of GNU screen or the Linux console).
XTERM_16 = ((0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
            (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
            (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255))


def xterm_colour(entry):
    """The colour of a 256-colour entry that nobody set: the 6x6x6 cube and
    the grey ramp as xterm has them; the first 16 are the user's own."""
    if 16 <= entry < 232:
        levels = (0, 95, 135, 175, 215, 255)
        n = entry - 16
        return (levels[n // 36], levels[n // 6 % 6], levels[n % 6])
    if 232 <= entry < 256:
        grey = 8 + 10 * (entry - 232)
        return (grey, grey, grey)
    return ("entry", entry)


def parse_capture(text, palette=None):
    """Rows of cells (character, foreground, background) from capture-pane -e,
    the colours as they show (reverse video swaps them)."""
    rows = []
    state = [None, None, False]  # tmux carries the attributes from line to line
    for line in text.split("\n"):
        cells = []
        position = 0
        while position < len(line):
            if line[position] == "\x1b":
                match = SGR.match(line, position)
                if match:
                    apply_sgr(match.group(1), state, palette)
                    position = match.end()
                    continue
                match = OTHER_CSI.match(line, position)
                position = match.end() if match else position + 1
                continue
            foreground, background, reverse = state
            if reverse:
                foreground, background = background, foreground
            cells.append((line[position], foreground, background))
            position += 1
        rows.append(cells)
    return rows


OSC_PALETTE = re.compile(rb"\x1b\](4|104)((?:;[^\x07\x1b]*)?)(?:\x07|\x1b\\)")


class PaletteLog:
    """The palette entries the show has set, read from everything it wrote
    to the pane: OSC 4 sets entries, OSC 104 gives them back."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = b""
        self.entries = {}
        self.sets = 0      # OSC 4 sequences so far
        self.resets = []   # the entries of every OSC 104, in order

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return self.entries
        self.offset += len(data)
        data = self.pending + data
        end = 0
        for match in OSC_PALETTE.finditer(data):
            fields = match.group(2).decode("ascii", "replace").split(";")[1:]
            if match.group(1) == b"4":
                # A query ("?") sets nothing.
                self.sets += any(colour.startswith("rgb:") for colour in fields[1::2])
                for index, colour in zip(fields[0::2], fields[1::2]):
                    if colour.startswith("rgb:"):
                        self.entries[int(index)] = tuple(
                            int(c, 16) * 255 // (16 ** len(c) - 1) for c in colour[4:].split("/"))
            else:
                reset = [int(f) for f in fields if f] or list(self.entries)
                self.resets.append(reset)
                for index in reset:
                    self.entries.pop(index, None)
            end = match.end()
        # A sequence cut off at the end of the log waits for the rest.
        last_escape = data.rfind(b"\x1b", end)
        self.pending = data[last_escape:] if last_escape >= 0 else b""
        return self.entries


def visible_colours(cell):
    """The colours a cell shows: a space only its background."""
    character, foreground, background = cell
    if character == " ":
        return {background}
    if character == "\u2588":
        return {foreground}
    return {foreground, background}


def cells_with_colour(rows, colour):
    return [(x, y) for y, row in enumerate(rows) for x, cell in enumerate(row)
            if colour in visible_colours(cell)]


def frame_box(rows):
    """(left, right, top, bottom) of the red frame once it runs all round the
    picture, else None: it is drawn last, a side at a time. (Where a lit
    streak meets it a cell can show only two of the colours: not every cell
    of a side shows red.) The red is the frame's own, or the nearest of the
    terminal's colours."""
    red = {(x, y) for y, row in enumerate(rows) for x, cell in enumerate(row)
           if any(near(colour, FRAME_RED) for colour in visible_colours(cell))}
    if not red:
        return None
    left, right = min(x for x, _ in red), max(x for x, _ in red)
    top, bottom = min(y for _, y in red), max(y for _, y in red)
    if right - left < 2 or bottom - top < 2:
        return None
    sides = ([(x, top) for x in range(left, right + 1)],
             [(x, bottom) for x in range(left, right + 1)],
             [(left, y) for y in range(top, bottom + 1)],
             [(right, y) for y in range(top, bottom + 1)])
    if any(sum(cell in red for cell in side) < 0.75 * len(side) for side in sides):
        return None
    return left, right, top, bottom


# --- The pane ---------------------------------------------------------------

class Pane:
    """The show in a pane of a private tmux server, with the pane's shell
    noting the tty modes before and after and the show's exit status. A
    client is attached from the terminal outside (`self.outer`), of the
    pane's size and a status line; tmux passes passthrough on where
    `passthrough`. With `split`, another pane stands beside the show's
    (zoomed away where `zoom`). With `inside` the show runs within GNU
    screen ("screen", as Debian sets it up, for a terminal named `term`) or
    mosh ("mosh": the client in the pane, the server on the loopback
    interface) in the pane, which is then the user's terminal."""

    def __init__(self, show, case, term="xterm-256color", columns=160, rows=50,
                 job_control=False, env=None, passthrough=True, split=False, zoom=False,
                 inside=None):
        self.socket = f"corvantis-{os.getpid()}-{case}"
        self.folder = tempfile.mkdtemp(prefix=f"corvantis-terminal-{case}-")
        self.outer = self.mosh_server = None
        self.inside = inside
        self.screen_session = f"corvantis-{os.getpid()}-{case}"
        self.config = os.path.join(self.folder, "tmux.conf")
        with open(self.config, "w") as out:
            out.write("set -g allow-passthrough on\n" if passthrough else "")
        self.tmux(["kill-server"], check=False)
        script = os.path.join(self.folder, "run.sh")
        files = {name: os.path.join(self.folder, name)
                 for name in ("before", "after", "after_all", "pid", "exit", "stopped",
                              "resume", "go", "output")}
        self.files = files
        # Inside screen or mosh, the terminal's name is theirs.
        named = f"TERM={shlex.quote(term)} " if inside is None else ""
        launch = (f"echo $$ > {shlex.quote(files['pid'])}.tmp && "
                  f"mv {shlex.quote(files['pid'])}.tmp {shlex.quote(files['pid'])} && "
                  f"exec env -u DISPLAY -u WAYLAND_DISPLAY {named}"
                  + "".join(f"{shlex.quote(k + '=' + v)} " for k, v in (env or {}).items())
                  + f"{shlex.quote(show)}")
        # With job control the show runs in a process group of its own, as
        # from an interactive shell, so that it can be stopped; the script
        # brings it back to the foreground when the case says so.
        resume = ("while [ $status -eq 148 ]; do\n"
                  f"  touch {shlex.quote(files['stopped'])}\n"
                  f"  while [ ! -e {shlex.quote(files['resume'])} ]; do sleep 0.05; done\n"
                  f"  rm -f {shlex.quote(files['resume'])} {shlex.quote(files['stopped'])}\n"
                  "  fg\n"
                  "  status=$?\n"
                  "done\n") if job_control else ""
        inner = os.path.join(self.folder, "inner.sh")
        with open(inner, "w") as out:
            out.write("#!/bin/sh\n"
                      + ("set -m\n" if job_control else "") +
                      f"stty -g > {shlex.quote(files['before'])}\n"
                      f"sh -c {shlex.quote(launch)}\n"
                      "status=$?\n"
                      + resume +
                      f"stty -g > {shlex.quote(files['after'])}\n"
                      f"stty -a > {shlex.quote(files['after_all'])}\n"
                      f"echo \"exit=$status\" > {shlex.quote(files['exit'])}.tmp\n"
                      f"mv {shlex.quote(files['exit'])}.tmp {shlex.quote(files['exit'])}\n"
                      "exec sleep 120\n")
        # The pane runs the show, or GNU screen or the mosh client with the
        # show inside, once the pane's output is being logged.
        if inside == "screen":
            # Screen logs what the show writes to its window.
            files["window"] = os.path.join(self.folder, "window")
            command = (f"exec env -u TMUX TERM={shlex.quote(term)} "
                       f"screen -L -Logfile {shlex.quote(files['window'])} "
                       f"-S {self.screen_session} sh {shlex.quote(inner)}")
        elif inside == "mosh":
            command = self.start_mosh_server(inner)
        else:
            command = f"exec sh {shlex.quote(inner)}"
        with open(script, "w") as out:
            out.write("#!/bin/sh\n"
                      f"while [ ! -e {shlex.quote(files['go'])} ]; do sleep 0.02; done\n"
                      f"{command}\n")
        self.tmux(["new-session", "-d", "-s", "show", "-x", str(columns), "-y", str(rows),
                   "-e", f"SCREENDIR={self.screen_env()['SCREENDIR']}",
                   f"sh {shlex.quote(script)}"])
        if split:
            self.tmux(["split-window", "-h", "-t", "show", "sleep 120"])
            self.tmux(["select-pane", "-t", "show:0.0"])
            if zoom:
                self.tmux(["resize-pane", "-Z", "-t", "show:0.0"])
        self.outer = OuterTerminal(
            ["tmux", "-L", self.socket, "-f", self.config, "attach-session", "-t", "show"],
            columns, rows + 1, env=self.tmux_env())
        wait_for(lambda: self.tmux(["list-clients"]).strip(), 20, "tmux's client to attach")
        self.tmux(["pipe-pane", "-o", "-t", "show", f"cat >> {shlex.quote(files['output'])}"])
        self.palette = PaletteLog(files["output"])
        self.passes = PassLog(files["output"])
        with open(files["go"], "w"):
            pass
        self.pid = int(wait_for(lambda: self.read("pid"), 20, "the show to start").strip())

    def screen_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY")}
        env["SCREENDIR"] = os.path.join(self.folder, "screens")
        os.makedirs(env["SCREENDIR"], mode=0o700, exist_ok=True)
        return env

    def screen(self, *arguments):
        """A command to the show's GNU screen session; what it printed."""
        return subprocess.run(["screen", "-S", self.screen_session] + list(arguments),
                              capture_output=True, text=True, timeout=20,
                              env=self.screen_env()).stdout

    def start_mosh_server(self, inner):
        """Starts a mosh server for `inner` on the loopback interface; the
        command that connects its client."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("TMUX", "STY", "DISPLAY", "WAYLAND_DISPLAY", "COLORTERM")}
        env["LANG"] = "C.UTF-8"
        result = subprocess.run(["mosh-server", "new", "-i", "127.0.0.1",
                                 "-l", "LANG=C.UTF-8", "--", "sh", inner],
                                capture_output=True, text=True, timeout=20, env=env)
        connect = re.search(r"MOSH CONNECT (\d+) (\S+)", result.stdout)
        detached = re.search(r"detached, pid = (\d+)", result.stderr)
        check(connect and detached, f"mosh-server did not start: {result.stdout + result.stderr}")
        self.mosh_server = int(detached.group(1))
        port, key = connect.groups()
        return (f"exec env -u TMUX MOSH_KEY={shlex.quote(key)} LANG=C.UTF-8 "
                f"TERM=xterm-256color mosh-client 127.0.0.1 {port}")

    def tmux_env(self):
        # The server's socket lives in the case's folder and goes with it.
        env = {k: v for k, v in os.environ.items() if k not in ("TMUX", "STY")}
        return dict(env, LC_ALL="C.UTF-8", TMUX_TMPDIR=self.folder, TERM="xterm-256color")

    def tmux(self, arguments, check=True):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.config] + arguments,
                                capture_output=True, text=True, timeout=20, env=self.tmux_env())
        if check and result.returncode != 0:
            raise Failure(f"tmux {' '.join(arguments)} failed: {result.stderr.strip()}")
        return result.stdout

    def read(self, name):
        return read_file(self.files[name])

    def capture(self):
        text = self.tmux(["capture-pane", "-p", "-e", "-N", "-t", "show"])
        return parse_capture(text, self.palette.update())

    def text(self):
        return self.tmux(["capture-pane", "-p", "-t", "show"])

    def flags(self):
        alternate, cursor = self.tmux(
            ["display-message", "-p", "-t", "show", "#{alternate_on} #{cursor_flag}"]).split()
        return alternate, cursor

    def send(self, *keys):
        self.tmux(["send-keys", "-t", "show"] + list(keys))

    def send_bytes(self, data):
        self.tmux(["send-keys", "-t", "show", "-H"] + [f"{b:02x}" for b in data])

    def show_alive(self):
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return False
        # A zombie is not running either.
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def exit_status(self, seconds=20):
        text = wait_for(lambda: self.read("exit"), seconds, "the show to end")
        return int(text.strip().split("=")[1])

    def close(self):
        self.tmux(["kill-server"], check=False)
        if self.outer is not None:
            self.outer.close()
        if self.inside == "screen":
            self.screen("-X", "quit")
        if self.mosh_server is not None:
            try:
                os.kill(self.mosh_server, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if getattr(self, "pid", None) and self.show_alive():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


# --- What every case checks -------------------------------------------------

def wait_for_picture(pane):
    def picture():
        rows = pane.capture()
        return rows if frame_box(rows) and cells_with_colour(rows, BANNER_BLUE) else None
    return wait_for(picture, PICTURE_WAIT_SECONDS, "the frame and the banner colours")


def check_showing(pane):
    check(pane.show_alive(), "the show ended")
    check(pane.read("exit") is None, f"the show ended: {pane.read('exit')}")
    check(pane.flags() == ("1", "0"), f"alternate screen and hidden cursor, got {pane.flags()}")


def check_terminal_back(pane, status):
    got = pane.exit_status()
    if status is None:
        check(got != 0, "the show ended with status 0 after a crash signal")
    else:
        check(got == status, f"exit status {got}, expected {status}")
    wait_for(lambda: pane.read("after_all"), 10, "stty -a after the show")
    check(pane.read("before") == pane.read("after"),
          f"tty modes changed: before {pane.read('before')!r}, after {pane.read('after')!r}")
    modes = pane.read("after_all").split()
    for mode in ("icanon", "echo", "isig", "icrnl", "ixon"):
        check(mode in modes, f"{mode} is not back on: {pane.read('after_all')}")
    check(pane.flags() == ("0", "1"), f"main screen and visible cursor, got {pane.flags()}")
    # The pane's title is still tmux's own, the host's name: a string the
    # show sent that tmux does not know (a kitty graphics query) would have
    # become the title, for as long as the pane lasts.
    title, host = pane.tmux(["display-message", "-p", "-t", "show",
                             "#{pane_title}\t#{host}"]).rstrip("\n").split("\t")
    check(title == host, f"the pane's title is {title!r}, not the host's name {host!r}")
    # Every palette entry the show set on the terminal outside is its own
    # again.
    wait_for(lambda: not pane.outer.changed_entries(), 5,
             "every palette entry the show set outside to be given back", interval=0.05)


def wait_for_passes(pane, passes, what, since=None):
    """Waits for `passes` passes after the `since`-th (the passes so far),
    or for the show to end; the passes seen."""
    start = pane.passes.update() if since is None else since
    wait_for(lambda: pane.passes.update() >= start + passes or pane.read("exit") is not None,
             60, what, interval=0.002)
    return pane.passes.update() - start


def taken(pane, keys):
    """Waits for the passes in which the show takes `keys` keys just typed:
    it takes one a pass, and reads each the moment tmux hands it on; one
    pass more covers a key tmux was still handing on."""
    wait_for_passes(pane, keys + 1, f"the passes that take {keys} keys")


@dataclasses.dataclass
class Spell:
    """Passes of palette mode as the pane's log had them: how many, the
    bytes and the seconds they took, the CPU the show used meanwhile, and
    their pace, passes a second: the median over spans of four passes, so
    that a pass held up now and then on a busy machine, or two logged
    together, does not change it."""
    passes: int
    size: int
    seconds: float
    cpu: float
    pace: float


def watch_passes(pane, passes, what):
    """The next `passes` passes, as they reach the pane's log (looked at
    every few ms, which times them well enough for a pace)."""
    log = pane.passes
    start = log.update()
    size, cpu, began = log.size, cpu_seconds(pane.pid), time.monotonic()
    seen = wait_for_passes(pane, passes, what, since=start)
    check(seen >= passes, f"the show ended during {what}")
    cpu, seconds = cpu_seconds(pane.pid) - cpu, time.monotonic() - began
    times = log.times[start:]
    spans = sorted(later - earlier for earlier, later in zip(times, times[4:]))
    pace = 4 / max(spans[len(spans) // 2], 1e-6)
    return Spell(seen, log.size - size, seconds, cpu, pace)


# --- The cases ----------------------------------------------------------------

def case_picture_and_quit(show, sanitized):
    pane = Pane(show, "picture")
    try:
        rows = wait_for_picture(pane)
        check_showing(pane)
        # The frame runs around the whole picture: centred, 4:3 in cells
        # twice as tall as wide.
        left, right, top, bottom = frame_box(rows)
        width, height = right - left + 1, bottom - top + 1
        check(height == 50, f"the picture is {height} rows tall, not the pane's 50")
        check(abs(width / (2 * height) - 4 / 3) < 0.03, f"the picture is {width}x{height} cells")
        check(abs(left - (160 - 1 - right)) <= 1, f"the picture is not centred: {left}..{right}")
        # Streaks are lit as the palette turns: white shows somewhere.
        wait_for(lambda: cells_with_colour(pane.capture(), WHITE), 10, "white streak cells")
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def case_other_keys_are_ignored(show, sanitized):
    pane = Pane(show, "keys")
    try:
        wait_for_picture(pane)
        pane.send("C-c")
        pane.send("C-z")
        pane.send("C-\\")
        pane.send("C-s")
        pane.send("C-q")
        pane.send_bytes(b"\x1bOQ")      # F2, whose sequence ends in Q
        pane.send_bytes(b"\x1b[15~")    # F5
        pane.send_bytes(b"\x1b[1;5Q")   # Ctrl+F2
        pane.send_bytes(b"\x1b[12;40R")  # a cursor position report, ends in R
        pane.send("M-q")                # Alt+q
        pane.send("M-f")
        pane.send("M-s")
        pane.send("Escape")
        # The show takes a key a pass, and at most 15 wait: once 30 passes
        # have come since, every key has been taken.
        wait_for_passes(pane, 30, "30 passes after the keys")
        check_showing(pane)
        pane.send("Q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def case_slower_and_faster(show, sanitized):
    pane = Pane(show, "speed")
    try:
        wait_for_picture(pane)
        # Each pass changes what the pane shows: a step of the light.
        fast = watch_passes(pane, 60, "60 passes at full speed").pace
        # Ten times slower: each step of the light lasts eleven refreshes.
        for _ in range(10):
            pane.send("s")
        taken(pane, 10)
        slow = watch_passes(pane, 10, "10 passes slowed down").pace
        for _ in range(10):
            pane.send("F")
        taken(pane, 10)
        fast_again = watch_passes(pane, 60, "60 passes at full speed again").pace
        rates = f"fast {fast:.1f}/s, after 10 S {slow:.1f}/s, after 10 F {fast_again:.1f}/s"
        print(rates)
        check(slow <= 12, f"S did not slow the show down: {rates}")
        check(fast >= 2 * slow and fast_again >= 2 * slow, f"F and S do not work: {rates}")
        check_showing(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def ends_by_signal(number, crash=False):
    """SIGTERM and SIGHUP end the show with 128 + the signal; a crash signal
    ends it by the signal itself, or by a sanitizer's report."""
    def case(show, sanitized):
        pane = Pane(show, f"signal{number}")
        try:
            wait_for_picture(pane)
            os.kill(pane.pid, number)
            check_terminal_back(pane, None if crash and sanitized else 128 + number)
        finally:
            pane.close()
    return case


def case_does_not_spin(show, sanitized):
    """Waiting for the next refresh sleeps: at full speed a pass costs a
    fraction of a millisecond, slowed down the show is mostly asleep."""
    pane = Pane(show, "spin")
    try:
        wait_for_picture(pane)
        for _ in range(20):
            pane.send("s")
        # The CPU over the passes in which the show takes the S presses, one
        # a pass, each pass a refresh longer than the last: some three
        # seconds, the show mostly waiting. The share of a CPU over those
        # seconds is the measure.
        wait_for_passes(pane, 2, "the show to take the S presses")
        spell = watch_passes(pane, 17, "17 passes slowed down")
        share = spell.cpu / spell.seconds
        print(f"slowed down, the show used {share:.0%} of a CPU over {spell.seconds:.1f} s")
        check(share < 0.5, f"the show used {share:.0%} of a CPU while waiting")
        check_showing(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


SYSCALL_PPOLL = {"x86_64": 271, "aarch64": 73}.get(os.uname().machine)


def waiting_for_a_key(pane):
    """Whether the show sits at its prompt waiting for a key: asleep, where
    /proc tells the system call in a ppoll() without a timeout."""
    try:
        if process_state(pane.pid) != "S":
            return False
    except OSError:
        return False  # gone
    try:
        with open(f"/proc/{pane.pid}/syscall") as f:
            call = f.read().split()
    except OSError:
        call = None  # not told here: asleep at the prompt will do
    if not call or SYSCALL_PPOLL is None:
        return True
    return call[0] == str(SYSCALL_PPOLL) and len(call) > 3 and int(call[3], 16) == 0


def case_stop_and_continue(show, sanitized):
    """Stopped from outside, the show gives the terminal back for the shell;
    continued, it takes it again and shows the whole picture."""
    pane = Pane(show, "stop", job_control=True)
    try:
        wait_for_picture(pane)
        tty = pane.tmux(["display-message", "-p", "-t", "show", "#{pane_tty}"]).strip()

        def modes():
            return subprocess.run(["stty", "-F", tty, "-g"], capture_output=True, text=True,
                                  timeout=10).stdout
        os.kill(pane.pid, signal.SIGTSTP)
        wait_for(lambda: pane.read("stopped") is not None, 10, "the show to stop")
        check(process_state(pane.pid) == "T", "the show is not stopped")
        check(pane.flags() == ("0", "1"), f"main screen while stopped, got {pane.flags()}")
        check(modes() == pane.read("before"), "tty modes not given back while stopped")
        wait_for(lambda: not pane.outer.changed_entries(), 5,
                 "the palette entries back while stopped", interval=0.05)
        with open(pane.files["resume"], "w"):
            pass
        wait_for(lambda: pane.flags() == ("1", "0"), 10, "the show's screen again")
        check(modes() != pane.read("before"), "raw mode not taken again")
        wait_for_picture(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def case_resize(show, sanitized):
    """The window made smaller than the terminal outside: the picture fits
    it anew, in cells, since the pane is no longer all the terminal shows of
    tmux, and the palette of the terminal outside is given back at once."""
    pane = Pane(show, "resize")
    try:
        wait_for_picture(pane)
        check(pane.outer.changed_entries(), "palette mode set no entry outside tmux")
        pane.tmux(["resize-window", "-t", "show", "-x", "100", "-y", "40"])

        def refitted():
            rows = pane.capture()
            box = frame_box(rows) if len(rows) <= 41 else None
            return box if box and box[:2] == (0, 99) else None
        left, right, top, bottom = wait_for(refitted, 20, "the picture to fit 100x40")
        height = bottom - top + 1
        check(abs(100 / (2 * height) - 4 / 3) < 0.05, f"refitted picture is 100x{height} cells")
        check(abs(top - (40 - 1 - bottom)) <= 1, f"refitted picture not centred: {top}..{bottom}")
        wait_for(lambda: not pane.outer.changed_entries(), 5,
                 "the palette outside given back on leaving palette mode", interval=0.05)
        check_showing(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def case_dumb_terminal(show, sanitized):
    pane = Pane(show, "dumb", term="dumb")
    try:
        wait_for(lambda: "Hit any key to return to system" in pane.text(), 20, "the prompt")
        check("Illegal function call" in pane.text(), f"no fault message: {pane.text()!r}")
        wait_for(lambda: waiting_for_a_key(pane) or pane.read("exit") is not None, 20,
                 "the show to wait for a key at its prompt", interval=0.02)
        check(pane.show_alive(), "the show did not wait for a key")
        pane.send("x")
        status = pane.exit_status()
        check(status == 255, f"exit status {status}, expected 255")
        check(pane.read("before") == pane.read("after"), "tty modes changed")
    finally:
        pane.close()


def case_not_a_terminal(show, sanitized):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([show], stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                            env=env)
    check(result.returncode == 255, f"exit status {result.returncode}, expected 255")
    check(b"Illegal function call" in result.stdout, f"no fault message: {result.stdout!r}")
    check(b"Hit any key" not in result.stdout, "prompted without a terminal")
    check(b"\x1b" not in result.stdout, f"escape codes on a pipe: {result.stdout!r}")


def lit_cells(pane):
    return set(cells_with_colour(pane.capture(), WHITE))


def pane_palette_set(pane):
    """Whether the show set a palette entry of the pane itself, not of the
    terminal outside through tmux's passthrough (whose ESCs are doubled)."""
    log = read_file(pane.files["output"], binary=True) or b""
    return re.search(rb"(?<!\x1b)\x1b\]4;\d+;rgb:", log) is not None


def case_palette_in_tmux(show, sanitized):
    """tmux passes palette entries on to the terminal outside where its pane
    allows passthrough and is alone on screen: the cells are drawn once in
    the entries of palette mode, a pass sends only the entries that
    changed, the light runs, the pane's own palette is never set, and on the
    way out every entry of the terminal outside is its own again."""
    pane = Pane(show, "palette")
    try:
        wait_for_picture(pane)
        # The picture stands once the light runs: the passes have begun.
        wait_for_passes(pane, 2, "palette mode's passes")
        raw = pane.tmux(["capture-pane", "-p", "-e", "-N", "-t", "show"])
        check("38;2;" not in raw and "48;2;" not in raw, "24-bit colours in palette mode")
        entries = {int(n) for n in re.findall(r"[34]8;5;(\d+)", raw)}
        check(entries and entries <= set(range(240, 256)), f"cells in entries {sorted(entries)}")
        outside = pane.outer.size()
        spell = watch_passes(pane, 120, "120 palette passes")
        written, passes = spell.size, spell.passes
        outside = pane.outer.size() - outside
        print(f"palette mode through tmux: {written} bytes in {passes} passes over "
              f"{spell.seconds:.1f} s, {written / max(passes, 1):.1f} bytes per pass, "
              f"{spell.pace:.1f} passes a second; {outside / max(passes, 1):.1f} bytes a pass "
              "outside")
        check(spell.pace >= 10, f"only {spell.pace:.1f} palette passes a second")
        check(written <= 64 * passes, f"{written} bytes for {passes} passes")
        check(outside <= 160 * passes, f"{outside} bytes outside for {passes} passes")
        print(f"palette mode through tmux: the show used {spell.cpu / spell.seconds:.4f} core-s/s")
        first = wait_for(lambda: lit_cells(pane), 10, "lit streak cells")
        wait_for(lambda: (lit_cells(pane) or first) != first, 10, "the lit streak to move",
                 interval=0.01)
        check(not pane_palette_set(pane), "the pane's own palette was set")
        check_showing(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def lit_entry(pane):
    """The ring's entry white on the terminal outside, if one is."""
    lit = [n for n in range(241, 251) if pane.outer.palette[n] == WHITE]
    return lit[0] if len(lit) == 1 else None


def behind_tmux(passthrough, split=False, zoom=False):
    """At 80x24, what reaches the terminal outside tmux: the palette of the
    terminal outside where tmux passes it on and the show's pane is all that
    shows of tmux (a window of one pane, or the pane zoomed), at most 4.5
    KB/s; else cells, whose changes tmux passes on as they are, at most
    300 KB/s, where the palette in the pane would make tmux repaint it all
    for each step. The light runs, Q gives 0, the palette outside and the
    pane's title are as they were."""
    palette = passthrough and (not split or zoom)

    def case(show, sanitized):
        pane = Pane(show, "behind", columns=80, rows=23, passthrough=passthrough, split=split,
                    zoom=zoom)
        try:
            if palette:
                wait_for_passes(pane, 30, "the light's passes through tmux")
                first = wait_for(lambda: lit_entry(pane), 10, "a lit entry outside")
                wait_for(lambda: (lit_entry(pane) or first) != first, 10,
                         "the lit entry outside to move", interval=0.01)
            else:
                def lit_streaks():
                    # The frame in the red of 256 colours, and white cells.
                    rows = pane.capture()
                    red = [cell for row in rows for cell in row
                           if any(near(colour, FRAME_RED) for colour in visible_colours(cell))]
                    return len(red) > 40 and cells_with_colour(rows, WHITE)
                first = set(wait_for(lit_streaks, PICTURE_WAIT_SECONDS, "lit streak cells"))
                wait_for(lambda: set(lit_streaks() or first) != first, 10,
                         "the lit streak to move", interval=0.01)
            rate = pane.outer.rate(5)
            print(f"behind tmux (passthrough {'on' if passthrough else 'off'}, "
                  f"{'two panes' if split else 'one pane'}{', zoomed' if zoom else ''}): "
                  f"{rate / 1000:.1f} KB/s reach the terminal outside")
            if palette:
                check(rate <= 4500, f"{rate:.0f} B/s outside tmux in palette mode")
            else:
                check(rate <= 300000, f"{rate:.0f} B/s outside tmux in cells")
                check(pane.outer.palette_sets == 0, "the palette outside was set")
                check(not pane_palette_set(pane), "the pane's own palette was set")
            check_showing(pane)
            pane.send("q")
            check_terminal_back(pane, 0)
        finally:
            pane.close()
    return case


def near(colour, target, tolerance=48):
    return isinstance(colour, tuple) and len(colour) == 3 and isinstance(colour[0], int) and \
        all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def red_cells(rows):
    """The cells that show the frame's red, in whatever colours the
    terminal has for it."""
    return [cell for row in rows for cell in row
            if any(near(colour, FRAME_RED) for colour in visible_colours(cell))]


# What the picture is drawn with in cells: box drawing, blocks, braille, the
# middle dot.
PICTURE_SYMBOLS = re.compile("[\u2500-\u259f\u2800-\u28ff\u00b7]")


def wait_for_light_in_cells(pane):
    """Waits for the picture in cells, the frame red and the light running
    white; the capture."""
    def picture():
        rows = pane.capture()
        return rows if len(red_cells(rows)) > 100 and cells_with_colour(rows, WHITE) else None
    rows = wait_for(picture, PICTURE_WAIT_SECONDS, "the red frame and white streak cells")
    first = set(cells_with_colour(rows, WHITE))
    wait_for(lambda: set(cells_with_colour(pane.capture(), WHITE) or first) != first, 10,
             "the lit streak to move", interval=0.01)
    return rows


def check_back_inside(pane):
    """After Q inside screen or mosh: status 0, the modes of the show's own
    terminal as they were, the palette outside untouched, and nothing of
    the picture left in the pane."""
    status = pane.exit_status()
    check(status == 0, f"exit status {status}")
    wait_for(lambda: pane.read("after"), 10, "stty after the show")
    check(pane.read("before") == pane.read("after"),
          f"tty modes changed: before {pane.read('before')!r}, after {pane.read('after')!r}")
    check(pane.outer.palette_sets == 0 and not pane.outer.changed_entries(),
          "the palette outside was set")
    wait_for(lambda: not PICTURE_SYMBOLS.search(pane.text()), 10,
             "the picture to be gone from the pane")


def case_gnu_screen(show, sanitized):
    """GNU screen as Debian sets it up has no alternate screen, passes 16
    colours on for a terminal named xterm, and takes an APC string for the
    terminal's title: the picture comes in those 16, the frame red, the
    light white and running, the margins and the dark streaks black; Q gives
    0 and leaves nothing of the picture (screen's hardcopy, the pane), and
    the window's and the pane's titles are as they were."""
    if shutil.which("screen") is None:
        print("GNU screen is not installed")
        return SKIP
    pane = Pane(show, "screen", term="xterm", columns=80, rows=24, inside="screen")
    try:
        title = wait_for(lambda: pane.screen("-Q", "title").strip(), 20, "screen's window title")
        rows = wait_for_light_in_cells(pane)
        raw = pane.tmux(["capture-pane", "-p", "-e", "-N", "-t", "show"])
        check(";5;" not in raw and ";2;" not in raw, "more than 16 colours reach the terminal")
        margins = [row[0] for row in rows if row]  # the picture is centred, 4:3
        check(not any({WHITE, XTERM_16[7]} & visible_colours(cell) for cell in margins),
              "white margins")
        pane.send("q")
        check_back_inside(pane)
        # The show wrote screen 16 colours, which it passes on as they are:
        # 256 it makes 16 its own way, in which the streaks turn white.
        pane.screen("-X", "colon", "logfile flush 0")
        written = wait_for(lambda: b"\x1b[?1049l" in (read_file(pane.files["window"], True) or b"")
                           and read_file(pane.files["window"], True), 20, "screen's log")
        codes = {f for m in re.finditer(rb"\x1b\[([0-9;]*)m", written) for f in m.group(1).split(b";")}
        check(b"38" not in codes and b"48" not in codes, "more than 16 colours written to screen")
        check(b"97" in codes, "no bright white for the light")
        hardcopy = os.path.join(pane.folder, "hardcopy")
        pane.screen("-X", "hardcopy", hardcopy)
        text = wait_for(lambda: read_file(hardcopy, binary=True), 10, "screen's hardcopy")
        check(not text.strip(), f"the window still holds {text.strip()[:80]!r}")
        check(pane.screen("-Q", "title").strip() == title,
              f"the window's title is {pane.screen('-Q', 'title').strip()!r}, not {title!r}")
        pane_title, host = pane.tmux(["display-message", "-p", "-t", "show",
                                      "#{pane_title}\t#{host}"]).rstrip("\n").split("\t")
        check(pane_title == host, f"the pane's title is {pane_title!r}, not {host!r}")
    finally:
        pane.close()


def case_mosh(show, sanitized):
    """mosh, its client in the pane and its server on the loopback
    interface, answers only the device attributes and has no alternate
    screen: the picture comes in cells of colours of their own, the light
    runs, and Q gives 0 and leaves nothing of the picture in the pane."""
    if shutil.which("mosh-server") is None or shutil.which("mosh-client") is None:
        print("mosh is not installed")
        return SKIP
    pane = Pane(show, "mosh", columns=80, rows=24, inside="mosh")
    try:
        wait_for_light_in_cells(pane)
        pane.send("q")
        check_back_inside(pane)
    finally:
        pane.close()


def case_cells_without_a_palette(show, sanitized):
    """Inside GNU screen the palette cannot be set: the picture comes in
    cells of its own colours, 256 of them for a 256-colour name, and the
    palette is left alone."""
    pane = Pane(show, "cells", term="screen-256color", env={"STY": "1.pts-0.corvantis"})
    try:
        def picture():
            rows = pane.capture()
            red = [cell for row in rows for cell in row
                   if any(near(colour, FRAME_RED) for colour in visible_colours(cell))]
            return len(red) > 300 and cells_with_colour(rows, WHITE)
        wait_for(picture, PICTURE_WAIT_SECONDS, "the red frame and white streak cells")
        raw = pane.tmux(["capture-pane", "-p", "-e", "-N", "-t", "show"])
        check("38;2;" not in raw and "48;2;" not in raw, "24-bit colours for a 256-colour name")
        check(pane.palette.sets == 0, "the palette was set where it cannot be")
        check_showing(pane)
        pane.send("q")
        check_terminal_back(pane, 0)
    finally:
        pane.close()


def case_replies_decide(show, sanitized):
    """A terminal whose name says nothing of pixels answers the start-up
    queries: sixel graphics, and its cell size in pixels, which the kernel
    does not know here. The show draws sixel images of the picture's size;
    a key typed between the replies is kept for the show and ends it, and
    no reply is taken for a key."""
    terminal = BarePty(show, "xterm", columns=100, rows=40,
                       answer=b"\x1b[4;560;700tq\x1b[6;14;7t\x1bP>|XTerm(379)\x1b\\"
                              b"\x1b[?63;1;2;4;6c")
    try:
        terminal.read_until(lambda output: False, 60)
        status = terminal.process.wait(timeout=10)
        check(status == 0, f"exit status {status}: the q typed between the replies was lost")
    finally:
        terminal.close()
    output = bytes(terminal.output)
    raster = re.search(rb"\x1bP[0-9;]*q\"1;1;(\d+);(\d+)", output)
    check(raster, "no sixel image")
    width, height = int(raster.group(1)), int(raster.group(2))
    # The image covers its 92x35 cells of 7x14 exactly.
    check(width == 92 * 7 and height == 35 * 14, f"sixel image of {width}x{height} pixels")
    check(b"\x1b]4;240;rgb:" not in output, "palette entries set in pixel mode")


SGR_BYTES = re.compile(rb"\x1b\[([0-9;]*)m")
SIXTEEN_COLOUR_SGR = ({0, 7, 22, 27, 39, 49} | set(range(30, 38)) | set(range(40, 48))
                      | set(range(90, 98)) | set(range(100, 108)))


def frame_drawn(output):
    """The frame is drawn last, in the console's colour 13 (its bright
    magenta, SGR 95 after the intensity, set to the frame's red), before
    the light lights its first colour of the ring white."""
    output = bytes(output)
    return b"\x1b[22;95" in output and re.search(rb"\x1b\]P[1-9a]ffffff", output) is not None


class BarePty:
    """The show on a pseudo-terminal whose other end is this script: the
    terminal answers what `answer` says to the start-up queries (nothing by
    default), and everything the show writes is kept with the times of the
    queries, of taking the screen and of the first frame after the queries."""

    def __init__(self, show, term, columns=160, rows=50, answer=b""):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "COLORTERM")}
        env["TERM"] = term
        self.process = subprocess.Popen(
            [show], stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.answer = answer
        self.output = bytearray()
        self.queried = self.entered = self.drawn = None

    def read_until(self, done, seconds):
        """Reads what the show writes until `done(output)` or the show ends."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not done(self.output):
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if not ready:
                if self.process.poll() is not None:
                    return
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the show has gone and the pty with it
                return
            if not chunk:
                return
            self.output += chunk
            if self.queried is None and b"\x1b[c" in self.output:
                self.queried = time.monotonic()
                if self.answer:
                    os.write(self.master, self.answer)
            if self.entered is None and b"\x1b[?1049h" in self.output:
                self.entered = time.monotonic()
            if self.drawn is None and self.output.partition(b"\x1b[c")[2]:
                self.drawn = time.monotonic()

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def case_linux_console(show, sanitized):
    """TERM=linux on a terminal that answers nothing: after a short wait for
    replies, the show in 16 colours, byte for byte; no query that the
    console would print, no palette sequence but the console's own, and
    its palette reset before the main screen comes back."""
    terminal = BarePty(show, "linux")
    try:
        terminal.read_until(frame_drawn, 60)
        check(frame_drawn(terminal.output), "the frame never came")
        # q once the light has run a while: the rest of the frame takes
        # about ten frames, and every pass of the light is one.
        mark = len(terminal.output)
        terminal.read_until(lambda output: frames_in(output[mark:]) >= 30, 60)
        check(frames_in(terminal.output[mark:]) >= 30, "the show stopped drawing")
        terminal.type(b"q")
        terminal.read_until(lambda output: False, 20)
        status = terminal.process.wait(timeout=10)
        check(status == 0, f"exit status {status}")
    finally:
        terminal.close()
    output, queried, drawn = terminal.output, terminal.queried, terminal.drawn
    check(queried is not None and terminal.entered is not None and drawn is not None,
          "no queries, no screen, or nothing drawn after the queries")
    # The queries go to the show's own screen, so the wait for replies runs
    # from the last of them to the first frame.
    print(f"silent terminal: the start waited {1000 * (drawn - queried):.0f} ms for replies")
    check(drawn - queried < 1.0, "the start waited too long on a silent terminal")
    queries = bytes(output[:output.index(b"\x1b[c") + 3])
    check(b"\x1b]4" not in queries and b"\x1b_G" not in queries,
          f"the console would print these queries: {queries!r}")
    check(b"38;2;" not in output and b"48;2;" not in output, "24-bit colour codes")
    check(b"38;5;" not in output and b"48;5;" not in output, "256-colour codes")
    others = re.findall(rb"\x1b\](?!P[0-9a-f]{7}|R)", bytes(output))
    check(not others, f"{len(others)} palette sequences not the console's sent to it")
    check(b"\x1b]P" in output, "the console's palette never set")
    codes = {int(f) for m in SGR_BYTES.finditer(output) for f in m.group(1).split(b";") if f}
    check(codes <= SIXTEEN_COLOUR_SGR,
          f"codes beyond 16 colours: {sorted(codes - SIXTEEN_COLOUR_SGR)}")
    check(output.rstrip().endswith(b"\x1b]R\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l"),
          "the console's palette, a cleared screen and the main screen are not given back")


CASES = {
    "picture_and_quit": case_picture_and_quit,
    "other_keys_are_ignored": case_other_keys_are_ignored,
    "slower_and_faster": case_slower_and_faster,
    "sigterm": ends_by_signal(signal.SIGTERM),
    "sighup": ends_by_signal(signal.SIGHUP),
    "sigsegv": ends_by_signal(signal.SIGSEGV, crash=True),
    "sigabrt": ends_by_signal(signal.SIGABRT, crash=True),
    "does_not_spin": case_does_not_spin,
    "stop_and_continue": case_stop_and_continue,
    "resize": case_resize,
    "dumb_terminal": case_dumb_terminal,
    "not_a_terminal": case_not_a_terminal,
    "palette_in_tmux": case_palette_in_tmux,
    "tmux_without_passthrough": behind_tmux(passthrough=False),
    "tmux_passing_the_palette_on": behind_tmux(passthrough=True),
    "tmux_passthrough_beside_another_pane": behind_tmux(passthrough=True, split=True),
    "tmux_passthrough_zoomed": behind_tmux(passthrough=True, split=True, zoom=True),
    "cells_without_a_palette": case_cells_without_a_palette,
    "gnu_screen": case_gnu_screen,
    "mosh": case_mosh,
    "linux_console": case_linux_console,
    "replies_decide": case_replies_decide,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--sanitized", action="store_true",
                        help="the show runs under sanitizers: crash signals end it their way")
    arguments = parser.parse_args()
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 1

    show = os.path.abspath(arguments.show)
    return run_case(arguments.case, lambda: CASES[arguments.case](show, arguments.sanitized),
                    CASE_BUDGET_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

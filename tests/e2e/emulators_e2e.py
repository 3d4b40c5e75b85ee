#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show in the terminal emulators people use, each started as a user
starts it (`stterm -e`, `urxvt -e`, `kitty PROGRAM`...) on a real X server
(Xvfb), one case per terminal, and more for xterm: its palette after a
signal that ends the show, xterm maximised on a 1920x1080 screen, and xterm
at the end of a slow link.

    emulators_e2e.py CASE --show PATH [--picture PATH] [--sanitized]

The terminal runs a small shell script, as a user's shell would: it gives a
few palette entries colours of the user's own, asks the terminal for the
entries the show may use (one entry to a query: some terminals answer no
query that asks for several), draws a line of text and a swatch of each of
those entries, then runs the show under script(1), which keeps everything
the show writes in a log, and asks for the entries again once the show has
ended. Each case checks what the show gives the terminal (palette mode,
sixel or kitty images), the frame and the banner in their colours, the light
moving, the bytes a second once the picture stands, Q ending the show with
status 0, the palette entries as the terminal told them before, and the
screen after Q exactly as before the show, swatches included: that also
shows the user's colours back in a terminal that answered no query.

xterm maximised repaints its whole screen for each palette entry changed:
there the show sends no faster than the terminal takes it in, q ends it at
once, the picture stands within seconds, and the X server and xterm use
less than half a core once it does. At the end of a slow link (a relay
between xterm and the show that delays each direction, as SSH over a long
way does) the terminal's answers come after the start's wait: the show
starts in cells and takes palette mode when they come, and gives the
user's palette back as told.

In palette mode a pass costs a few dozen bytes, and a screenshot taken right
after a pass shows that pass. Where the window has room for the picture at
640x480, its frame is checked to the pixel. A sixel terminal gets an image
a pass from images made once, which costs the show little CPU. kitty gets
its picture built up within a few seconds, then a switch of animation frame
of about 20 bytes a pass at the full rate; a burst of screenshots finds the
whole picture every time, and with --picture (corvantis_window_picture)
exactly one of the ring's steps. konsole is also started at 80x24, 110x28
and 40x12 cells, where the picture in pixels is scaled down to fill the
height: there a screenshot holds exactly a step of the ring, scaled as the
show scales it (to the percent a sixel image tells its colours in), from
the top row, black all round. In the terminals that draw block elements
to their cells' edges themselves (VTE, alacritty), the frame of the
picture in cells is an unbroken line.

Keys come from xdotool, screenshots from xwd. A terminal that is not
installed is skipped, saying so; every wait is bounded and everything
started goes on every way out. Exit status 0 is a pass, 77 a skip (ctest's
SKIP_RETURN_CODE), anything else a failure.
"""

import array
import collections
import dataclasses
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_common import (BANNER_BLUE, FRAME_RED, PALETTE_QUERY, SKIP, WHITE, Failure,
                        case_parser, check, cpu_seconds, pids_with, read_file, run_case, start, stop,
                        wait_for)
from show_output import PALETTE_PASS_END, PassLog
from show_pictures import PICTURE_HEIGHT, PICTURE_WIDTH, Ring, black_box, check_terminal_picture
from show_pictures import settled as once_it_passes
from x_server import XServer, xwd_layout

CASE_SECONDS = 120
ENTRIES = range(240, 256)
# Colours of the user's own, in the terminal's words, set one to a sequence.
USER_COLOURS = {241: "rgb:1212/3434/5656", 245: "rgb:8080/0000/4040", 250: "rgb:0000/c0c0/0000"}
SLOWER = 16  # S presses before the check of a single pass: each pass lasts 17 refreshes
SOFTWARE_GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}  # Mesa's llvmpipe: Xvfb has no GPU

# What a pass starts or ends with in the log, in each mode: in palette mode
# its last entry and the NUL that makes xterm show it.
PASS_MARK = {"palette": PALETTE_PASS_END, "sixel": b"\x1bP", "kitty": b"\x1b_Ga=a,"}
# Once the picture stands, at most (passes at the least).
PALETTE_BYTES_A_SECOND = 4500
PALETTE_BYTES_A_PASS = 64
SIXEL_IMAGES_A_SECOND = 2  # more than that
SIXEL_SHOW_CPU = 0.05  # core-s/s
KITTY_PASSES_A_SECOND = 45
KITTY_BYTES_A_PASS = 24
KITTY_BYTES_A_SECOND = 4500
# All four outlines of the frame around the 640x480 picture, 4 pixels wide.
FRAME_PIXELS = 2 * 4 * PICTURE_WIDTH + 2 * 4 * (PICTURE_HEIGHT - 8)
# kitty's build-up takes about four seconds at 60 refreshes a second; twice
# that leaves room for a busy machine (a whole raw image each refresh made
# it 16).
BUILD_UP_SECONDS = 8
BURST = 40  # screenshots taken one after the other in kitty
RING_STEPS = 10  # the palette ring's steps: the light's passes before it comes round again
# What kitty is sent where an image, or a frame of it, is made: the whole
# picture (a=T), or a frame in one palette, or part of one (a=f).
KITTY_IMAGE_MADE = (b"\x1b_Ga=T,", b"\x1b_Ga=f,")
# False for a show built with the sanitizers, several times slower: its time
# and CPU are measured and printed, not held to the figures above.
TIMED = True
# xterm maximised on a 1920x1080 screen: 239x71 cells.
LARGE_SCREEN = (1920, 1080)
LARGE_XTERM_FONT = ["-fa", "DejaVu Sans Mono", "-fs", "9"]
LARGE_PICTURE_SECONDS = 8  # from the start to the picture standing
LARGE_QUIT_SECONDS = 0.5  # from q to the show gone
LARGE_CPU = 0.5  # core-s/s of the X server and xterm together
CPU_SPAN = 3.0  # seconds the CPU is measured over
DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
# A frame the show times has a query before it as well: right after the
# one that ends the frame before. The trial of palette mode against cells
# times at least TRIAL_TIMES frames one soon after the other; after it, one
# in 64 frames is timed. Once this many frames (each ending in a query, a
# palette step in its NUL) have followed a timed one after the trial's
# first, the show has settled on its mode.
TIMED_FRAME = DEVICE_ATTRIBUTES_QUERY * 2
TRIAL_TIMES = 15
SETTLED_FRAMES = 60
# The slow link: each direction delayed by this much, a round trip of 150
# ms (the start waits 90 ms for the terminal's answers).
LINK_DELAY = 0.075
LINK_PASSES = 60  # palette steps looked at once the picture stands
# Frames a second through the slow link, at the least: with one frame in
# flight its round trip alone made it 6, the light ten passes further each
# frame, and it stood still to the eye. Idle it is 60; twice what one
# frame in flight can give still shows several in flight on a busy machine,
# where the relay and xterm lag behind.
LINK_FRAMES_A_SECOND = 15
# What the relay is: a pseudo-terminal of its own for the program it runs,
# the terminal's size passed on, every byte each way delayed, the
# terminal's modes given back and the program's exit status its own.
RELAY = r"""
import collections, fcntl, os, pty, select, signal, sys, termios, time, tty
delay = float(sys.argv[1])
outer = sys.stdin.fileno()
size = fcntl.ioctl(outer, termios.TIOCGWINSZ, bytes(8))
pid, inner = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, size)
    os.execvp(sys.argv[2], sys.argv[2:])
saved = termios.tcgetattr(outer)
tty.setraw(outer)
resized = []
signal.signal(signal.SIGWINCH, lambda *_: resized.append(True))
towards = {outer: inner, inner: outer}
queues = {outer: collections.deque(), inner: collections.deque()}
reading = {outer: True, inner: True}
try:
    while reading[inner] or queues[outer]:
        if resized:
            resized.clear()
            fcntl.ioctl(inner, termios.TIOCSWINSZ,
                        fcntl.ioctl(outer, termios.TIOCGWINSZ, bytes(8)))
        now = time.monotonic()
        for fd, queue in queues.items():
            while queue and queue[0][0] <= now:
                data = memoryview(queue.popleft()[1])
                try:
                    while data:
                        data = data[os.write(fd, data):]
                except OSError:
                    queue.clear()
        due = [queue[0][0] for queue in queues.values() if queue]
        timeout = max(0.0, min(due) - time.monotonic()) if due else 1.0
        for fd in select.select([fd for fd in reading if reading[fd]], [], [], timeout)[0]:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if data:
                queues[towards[fd]].append((time.monotonic() + delay, data))
            else:
                reading[fd] = False
finally:
    termios.tcsetattr(outer, termios.TCSAFLUSH, saved)
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
"""


@dataclasses.dataclass
class Emulator:
    """A terminal as a user starts it: `command` up to the program it runs,
    `window_class` its windows' WM_CLASS, `mode` what the show should give
    it, `tolerance` how far its picture's colours may be from the palette's
    (sixel colours are given in percent), `full_size` whether its window
    has room for the picture at 640x480."""
    command: list
    window_class: str
    mode: str
    tolerance: int = 0
    full_size: bool = False
    env: dict = dataclasses.field(default_factory=dict)
    absent: str = "is not installed"
    # Whether it takes a palette entry a program sets (OSC 4); konsole tells
    # its own scheme's colours whatever was set, so there the user's colours
    # cannot be set first, only the palette found the same after the show.
    takes_colours: bool = True
    # Its size in cells where it is started at one, columns and rows: the
    # picture in pixels is scaled down to it, and checked to the pixel.
    cells: tuple = None
    # Whether it draws the block elements itself, each to its cell's edges
    # (a font's glyphs may fall short of them): there the frame of the
    # picture in cells is checked for an unbroken line.
    draws_blocks: bool = False


XTERM_FONT = ["-fa", "DejaVu Sans Mono", "-fs", "8"]  # a minimal machine has no core font
ROOMY = "100x40"  # columns and rows: room for the picture at 640x480 in pixels

EMULATORS = {
    "xterm": Emulator(["xterm", *XTERM_FONT, "-e"], "^XTerm$", "palette"),
    "xterm_vt340": Emulator(["xterm", "-ti", "vt340", *XTERM_FONT, "-geometry", ROOMY, "-e"],
                            "^XTerm$", "sixel", 8, full_size=True),
    "st": Emulator(["stterm", "-e"], "^st-256color$", "palette"),
    "urxvt": Emulator(["urxvt", "-e"], "^URxvt$", "palette"),
    "sakura": Emulator(["sakura", "-e"], "^[Ss]akura$", "palette", draws_blocks=True),
    "alacritty": Emulator(["alacritty", "-e"], "^Alacritty$", "palette", env=SOFTWARE_GL,
                          draws_blocks=True),
    "mlterm": Emulator(["mlterm", "-g", ROOMY, "-e"], "^mlterm$", "sixel", 8, full_size=True),
    # Its cursor blinks unless told otherwise, which no two screenshots agree on.
    "kitty": Emulator(["kitty", "--config", "NONE", "-o", "cursor_blink_interval=0",
                       "-o", "remember_window_size=no", "-o", "initial_window_width=100c",
                       "-o", "initial_window_height=40c"], "^kitty$", "kitty", full_size=True,
                      env=SOFTWARE_GL),
    "konsole": Emulator(["konsole", "-e"], "^konsole$", "sixel", 8, takes_colours=False,
                        absent="is not installed (scripts/install-deps test installs it)"),
}
# konsole at the sizes where the picture in pixels is scaled down to fill
# the window's height: 80x24, a tiled window's 110x28, and 40x12.
for _columns, _rows in ((80, 24), (110, 28), (40, 12)):
    EMULATORS[f"konsole_{_columns}x{_rows}"] = dataclasses.replace(
        EMULATORS["konsole"], cells=(_columns, _rows),
        command=["konsole", "-p", f"TerminalColumns={_columns}", "-p", f"TerminalRows={_rows}",
                 "-e"])
# A sixel image tells its colours in percent: a component comes back within
# 1 of its 8 bits where the terminal rounds, 2 where it truncates (konsole).
SIXEL_TOLERANCE = 3


class Screen:
    """A screenshot of the whole X screen as 0xRRGGBB values, row after row."""

    def __init__(self, data):
        # With a window of a 32-bit visual on screen (GTK's, OpenGL's), xwd
        # composes the screen and gives it 24 bits a pixel, three bytes each,
        # in lines of four bytes a pixel.
        layout = xwd_layout(data, bits_per_pixel=(24, 32))
        check(layout.byte_order == 0, f"xwd image of byte order {layout.byte_order}")
        self.width, self.height = layout.width, layout.height
        bytes_per_line = layout.bytes_per_line
        data = data[layout.start:layout.start + self.height * bytes_per_line]
        # Kept as blue, green, red and a zero a pixel, whatever padding the
        # server left.
        size = layout.bits_per_pixel // 8
        raw = bytearray(self.width * self.height * 4)
        for y in range(self.height):
            line = data[y * bytes_per_line:y * bytes_per_line + self.width * size]
            for i in range(3):
                raw[y * self.width * 4 + i:(y + 1) * self.width * 4:4] = line[i::size]
        self.raw = bytes(raw)
        self._pixels = None
        self._counts = None

    @property
    def pixels(self):
        if self._pixels is None:
            self._pixels = array.array("I", self.raw)
        return self._pixels

    def _near(self, rgb, tolerance):
        """The colours on screen within `tolerance` of `rgb`, with how many
        pixels show each."""
        if self._counts is None:
            self._counts = collections.Counter(self.pixels)
        return {colour: n for colour, n in self._counts.items()
                if all(abs((colour >> shift & 0xFF) - c) <= tolerance
                       for shift, c in zip((16, 8, 0), rgb))}

    def count(self, rgb, tolerance=0):
        """How many pixels show `rgb`, or a colour within `tolerance` of it."""
        return sum(self._near(rgb, tolerance).values())

    def where(self, rgb, tolerance=0, within=None):
        """The pixels, as (x, y), that show `rgb` or a colour within
        `tolerance` of it, inside the box `within` (left, top, width,
        height) or on the whole screen."""
        left, top, width, height = within or (0, 0, self.width, self.height)
        found = set()
        for colour in self._near(rgb, tolerance):
            pattern = bytes((colour & 0xFF, colour >> 8 & 0xFF, colour >> 16, 0))
            for y in range(top, top + height):
                line = self.raw[(y * self.width + left) * 4:(y * self.width + left + width) * 4]
                at = line.find(pattern)
                while at >= 0:
                    if at % 4 == 0:
                        found.add((left + at // 4, y))
                        at = line.find(pattern, at + 4)
                    else:
                        at = line.find(pattern, at + 4 - at % 4)
        return found

    def row(self, y, x, width):
        """Row y from x on as blue, green, red bytes, the padding dropped."""
        line = self.raw[(y * self.width + x) * 4:(y * self.width + x + width) * 4]
        rgb = bytearray(width * 3)
        for i in range(3):
            rgb[i::3] = line[i::4]
        return bytes(rgb)

    def uniform(self, within):
        """Whether the box `within` (left, top, width, height) is all one colour."""
        left, top, width, height = within
        colours = set()
        for y in range(top, top + height):
            colours.update(self.pixels[y * self.width + left:y * self.width + left + width])
            if len(colours) > 1:
                return False
        return True

    def same(self, other):
        return self.raw == other.raw

    def difference(self, other):
        """Where two screenshots differ: the box around every pixel that does."""
        xs, ys = [], []
        for i, (a, b) in enumerate(zip(self.pixels, other.pixels)):
            if a != b:
                xs.append(i % self.width)
                ys.append(i // self.width)
        if not xs:
            return "none"
        return (f"{len(xs)} pixels in x {min(xs)}..{max(xs)}, y {min(ys)}..{max(ys)}, "
                f"first {self.pixels[ys[0] * self.width + xs[0]]:06x} against "
                f"{other.pixels[ys[0] * self.width + xs[0]]:06x}")


def box(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class Session:
    """A terminal as a user starts it, running the user's shell script: the
    show under script(1) between two palette queries, once told to go, with
    a screenshot wanted before and after. Its files: the show's log, pid and
    exit status, the palette before and after."""

    def __init__(self, server, emulator, show, link_delay=None):
        self.server = server
        self.emulator = emulator
        self.folder = tempfile.mkdtemp(prefix="corvantis-emulator-")
        self.files = {name: os.path.join(self.folder, name)
                      for name in ("query.py", "relay.py", "run.sh", "before", "after", "log",
                                   "pid", "tty", "ready", "go", "exit", "shown")}
        with open(self.files["query.py"], "w") as out:
            out.write(PALETTE_QUERY)
        # With `link_delay`, the show is at the end of a slow link: the
        # relay delays each direction by that many seconds.
        relay = ""
        if link_delay is not None:
            with open(self.files["relay.py"], "w") as out:
                out.write(RELAY)
            relay = f"python3 {shlex.quote(self.files['relay.py'])} {link_delay} "
        q = shlex.quote
        # Without DISPLAY the show takes the terminal, not a window.
        launch = f"echo $$ > {q(self.files['pid'])}; exec env -u DISPLAY {q(show)}"
        user_colours = "".join(f"\\033]4;{n};{c}\\007" for n, c in USER_COLOURS.items())
        swatches = "".join(f"\\033[48;5;{n}m  " for n in ENTRIES)

        def wait(name):
            return f"while [ ! -e {q(self.files[name])} ]; do sleep 0.05; done\n"

        with open(self.files["run.sh"], "w") as out:
            out.write("#!/bin/sh\n"
                      "ulimit -c 0\n"  # a signal that dumps core leaves none behind
                      f"tty > {q(self.files['tty'])}\n"
                      f"printf '\\033[H\\033[2J{user_colours}'\n"
                      f"python3 {q(self.files['query.py'])} {q(self.files['before'])}\n"
                      f"printf 'The user\\047s screen, and entries 240..255:\\n{swatches}"
                      "\\033[0m\\n$ '\n"
                      f"echo > {q(self.files['ready'])}\n" + wait("go") +
                      f"{relay}script -qfec {q(launch)} {q(self.files['log'])}\n"
                      f"echo $? > {q(self.files['exit'])}\n" + wait("shown") +
                      f"python3 {q(self.files['query.py'])} {q(self.files['after'])}\n"
                      "exec sleep 120\n")
        env = server.env()
        # The terminal sets TERM (and COLORTERM where it does) itself; its
        # settings and caches are in the case's folder, its defaults and not
        # this machine's user's, and nothing is left behind. The XDG folders
        # are named, not left out: without XDG_CACHE_HOME, Mesa keeps its
        # shader cache in the home the password file names, not in HOME.
        for name in ("TERM", "COLORTERM", "TERM_PROGRAM", "TMUX", "STY"):
            env.pop(name, None)
        for name, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                             ("XDG_DATA_HOME", ".local/share"),
                             ("XDG_STATE_HOME", ".local/state")):
            env[name] = os.path.join(self.folder, folder)
        # Its sockets too (alacritty's, else in /tmp, and left there).
        env["XDG_RUNTIME_DIR"] = os.path.join(self.folder, "runtime")
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        gtk = os.path.join(self.folder, ".config", "gtk-3.0")
        os.makedirs(gtk)
        with open(os.path.join(gtk, "settings.ini"), "w") as out:
            out.write("[Settings]\ngtk-cursor-blink = false\n")  # VTE's cursor blinks else
        env.update(LC_ALL="C.UTF-8", HOME=self.folder, **emulator.env)
        # Everything the terminal starts has the session's mark in its
        # environment, daemons that leave its process group and session
        # too (a D-Bus bus, the accessibility bus and its registry), so
        # that close() can find them all.
        self.mark = f"{SESSION_MARK}={self.folder}".encode()
        env[SESSION_MARK] = self.folder
        # The terminal leads a process group of its own, for close() to end.
        self.process = start([*emulator.command, "sh", self.files["run.sh"]], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        self.watch = PassLog(self.files["log"], PASS_MARK[emulator.mode], KITTY_IMAGE_MADE)
        self.window = self.find_window()
        self.pid = None
        self.went = None

    def find_window(self):
        def found():
            check(self.process.poll() is None,
                  f"{self.emulator.command[0]} ended with {self.process.returncode}")
            result = self.server.search("--onlyvisible", "--class", self.emulator.window_class)
            ids = result.stdout.split()
            return int(ids[0]) if result.returncode == 0 and ids else None
        return wait_for(found, 30, f"a window of class {self.emulator.window_class}")

    def read(self, name):
        return read_file(self.files[name])

    def tell(self, name):
        with open(self.files[name], "w"):
            pass

    def log(self):
        return read_file(self.files["log"], binary=True) or b""

    def palette(self, name):
        text = wait_for(lambda: self.read(name), 20, f"the palette {name} the show")
        return dict(line.split() for line in text.splitlines())

    def go(self):
        """The user's screen once it is drawn, then the show started: the
        screen before the show. The window has the focus from then on, as it
        has when Q is typed: a terminal draws its cursor otherwise."""
        wait_for(lambda: self.read("ready") is not None, 20, "the user's shell")
        self.server.run("xdotool", "windowfocus", str(self.window))
        # The user's script writes only the window's first lines (four in a
        # window of 40 columns). A terminal may show something of its own
        # over the middle for a moment after it opens (konsole its size),
        # and that is not the user's screen.
        x, y, width, height = self.server.geometry(self.window)
        middle = (x + width // 4, y + height // 2, width // 2, height // 3)

        def users_screen():
            screen = self.settled_screen()
            return screen if screen.uniform(middle) else None
        before = wait_for(users_screen, 20, "nothing over the middle of the terminal's window")
        self.tell("go")
        self.went = time.monotonic()
        self.pid = int(wait_for(lambda: self.read("pid"), 20, "the show to start").strip())
        return before

    def ended(self, status, before, what):
        """The show ended with `status` as the shell shows it; the screen is
        as before the show and the palette as the terminal told it before."""
        ended = wait_for(lambda: self.read("exit"), 20, "the show to end").strip()
        check(ended == str(status), f"exit status {ended} {what}")
        after = self.settled_screen()
        check(after.same(before), f"the screen {what} is not as before the show: "
              f"{after.difference(before)}")
        self.tell("shown")
        check_palette_back(self)

    def screen(self):
        return Screen(self.server.xwd())

    def settled_screen(self):
        """A screenshot once two in a row agree: the terminal has drawn what
        it was given."""
        last = self.screen()
        deadline = time.monotonic() + 5
        while True:
            time.sleep(0.2)
            now = self.screen()
            if now.same(last) or time.monotonic() > deadline:
                return now
            last = now

    def nudge(self):
        """One NUL written straight to the terminal, past the show: xterm
        shows a palette change only once a byte follows it."""
        with open(self.read("tty").strip(), "wb", buffering=0) as terminal:
            terminal.write(b"\0")

    def drawn_screen(self, unlike=None, until=lambda: False, seconds=5):
        """A screenshot once the terminal has drawn what it was given: the
        second of two in a row that agree, with `unlike` two that differ
        from it; None where none came before `until()` or within `seconds`."""
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline and not until():
            now = self.screen()
            if last is not None and now.same(last) and (unlike is None or not now.same(unlike)):
                return now
            last = now
        return None

    def close(self):
        """Ends the terminal, gently first, and everything it started."""
        end_session(self.process, self.mark)
        shutil.rmtree(self.folder, ignore_errors=True)


SESSION_MARK = "CORVANTIS_EMULATOR_SESSION"


def start_time(pid):
    """When a process started (in clock ticks since boot), which tells it
    from a later one given the same number; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rpartition(")")[2].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def marked(mark):
    """The processes whose environment holds `mark` (NAME=value), each as
    its number and start time."""
    found = set()
    for pid in pids_with(mark):
        started = start_time(pid)
        if started is not None:
            found.add((pid, started))
    return found


def gone(process):
    """Whether a process (number, start time) has ended and been waited
    for. This script waits for it where it is the parent: it is the
    subreaper of everything it started, so an orphan comes to it."""
    pid, started = process
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == pid:
            return True
    except ChildProcessError:
        pass
    return start_time(pid) != started


def end_session(process, mark):
    """Ends a terminal that leads a process group of its own: SIGTERM to the
    group, as a desktop's logout sends, and SIGKILL if the terminal is not
    gone within a few seconds; then whatever else has the session's mark
    (the shell on the terminal's pseudo-terminal, which the terminal's end
    hangs up, and daemons that made sessions of their own) the same way,
    each waited for."""
    # Found before the terminal goes: its end ends some of them at once.
    known = marked(mark)
    if process.poll() is None:
        for number in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, number)
            except ProcessLookupError:
                break
            try:
                process.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                pass
    stop(process)
    known = {p for p in known if p[0] != process.pid}
    for number in (signal.SIGTERM, signal.SIGKILL):
        alive = {p for p in marked(mark) if p[0] != process.pid}
        known |= alive
        for pid, _ in alive:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass
        try:
            wait_for(lambda: all(gone(p) for p in known), 5, "the terminal's processes to end",
                     interval=0.01)
            return
        except Failure:
            pass
    # Not a failure of its own, which would hide the case's: the script
    # ends what is left as it ends.
    print(f"the terminal's processes {sorted(p for p in known if not gone(p))} would not end",
          file=sys.stderr)


def check_mode(session, mode):
    """What the show sent after its queries (the device-attributes query is
    the last of them) is the mode the terminal should get; in palette mode
    it uses no colours of its own."""
    log = session.log()
    drawn = log.partition(b"\x1b[c")[2]
    palette_set, own_colours = b"\x1b]4;240;rgb:" in log, b"38;2;" in log
    sixel, kitty = b"\x1bP" in drawn, b"\x1b_G" in drawn
    given = ("palette" if palette_set and not (own_colours or sixel or kitty) else
             "sixel" if sixel and not palette_set and not kitty else
             "kitty" if kitty and not palette_set and not sixel else
             "cells" if not (palette_set or sixel or kitty) else "a mixture")
    check(given == mode, f"the show gave the terminal {given}, not {mode}")


def wait_for_picture(session):
    """The frame is drawn last: once its red is on screen, all of it where
    the window has room for the whole picture, and the banner's blue (an
    image may still be coming in band by band), the picture stands."""
    emulator = session.emulator
    least = FRAME_PIXELS if emulator.full_size else 400
    seen = {}

    def framed():
        screen = session.screen()
        seen.update(red=screen.count(FRAME_RED, emulator.tolerance),
                    blue=screen.count(BANNER_BLUE, emulator.tolerance))
        return screen if seen["red"] >= least and seen["blue"] >= 100 else None
    try:
        return wait_for(framed, 60, "the frame's red and the banner's blue", interval=0.1)
    except Failure as failure:
        raise Failure(f"{failure}: the last screenshot had {seen} pixels of them")


def check_whole_picture(screen, tolerance):
    """The frame all round the 640x480 picture, 4 pixels wide, and the banner
    in its blue: the picture's box."""
    red = screen.where(FRAME_RED, tolerance)
    check(len(red) >= FRAME_PIXELS, f"{len(red)} pixels of the frame's red")
    place = left, top, width, height = box(red)
    check((width, height) == (PICTURE_WIDTH, PICTURE_HEIGHT),
          f"the frame is {width}x{height} pixels")
    middle = top + height // 2
    thickness = sum(1 for x in range(left, left + 12) if (x, middle) in red)
    check(thickness == 4, f"the frame's side is {thickness} pixels thick: "
          f"{[hex(p) for p in screen.pixels[middle * screen.width + left - 2:][:10]]}")
    blue = screen.count(BANNER_BLUE, tolerance)
    check(blue > 3000, f"only {blue} pixels of the banner's blue")
    return place


def lit(screen, tolerance, place=None):
    """The lit streak's pixels inside the frame (`place`, or wherever the
    frame's red is), frozen; none where the frame is not all there."""
    if place is None:
        red = screen.where(FRAME_RED, tolerance)
        if len(red) < 400:
            return frozenset()
        place = box(red)
    left, top, width, height = place
    return frozenset(screen.where(WHITE, tolerance, (left + 1, top + 1, width - 2, height - 2)))


def check_frame_unbroken(screen):
    """The frame of the picture in cells, in a terminal that draws the block
    elements to its cells' edges: along each side of its box, every column
    (or row) has the frame's red within the outermost twentieth."""
    red = screen.where(FRAME_RED)
    check(len(red) > 400, f"only {len(red)} pixels of the frame's red")
    left, top, width, height = box(red)
    across, down = max(2, width // 20), max(2, height // 20)
    right, bottom = left + width - 1, top + height - 1
    sides = {
        "top": [x for x in range(left, right + 1)
                if not any((x, y) in red for y in range(top, top + down))],
        "bottom": [x for x in range(left, right + 1)
                   if not any((x, y) in red for y in range(bottom - down + 1, bottom + 1))],
        "left": [y for y in range(top, bottom + 1)
                 if not any((x, y) in red for x in range(left, left + across))],
        "right": [y for y in range(top, bottom + 1)
                  if not any((x, y) in red for x in range(right - across + 1, right + 1))],
    }
    broken = {side: gaps for side, gaps in sides.items() if gaps}
    check(not broken, "the frame is broken: " + "; ".join(
        f"{side} at {gaps[:5]}{'...' if len(gaps) > 5 else ''} ({len(gaps)} in all)"
        for side, gaps in broken.items()))


def check_sized_picture(session, ring):
    """In a terminal at a size where the picture in pixels is scaled down:
    the text area holds exactly a step of the ring, scaled, from its top
    row, black all round; a screenshot taken as the terminal draws may be
    between two steps, so a few are looked at."""
    emulator = session.emulator
    what = f"{emulator.command[0]} at {emulator.cells[0]}x{emulator.cells[1]}"

    def exact():
        screen = session.screen()
        area = black_box(screen, session.server.geometry(session.window))
        return check_terminal_picture(screen, area, emulator.cells[0], ring, SIXEL_TOLERANCE,
                                      what)
    step = once_it_passes(exact, 20, interval=0.05)
    print(f"{what}: ring step {step} exactly")


def check_light_moving(session, tolerance):
    """Two screenshots of the standing picture light different pixels: only
    the light moves now."""
    first = wait_for(lambda: lit(session.screen(), tolerance), 10, "a lit streak", interval=0.05)
    wait_for(lambda: (lambda streak: streak and streak != first)(lit(session.screen(), tolerance)),
             10, "the lit streak to move", interval=0.05)


@dataclasses.dataclass
class Cost:
    """What the show sent and used over `seconds` once the picture stands,
    and the passes' typical pace: the median of their rates over each
    eighth of the span, which a pass held up now and then on a busy
    machine does not change."""
    seconds: float
    size: int  # bytes
    passes: int
    cpu: float  # core-seconds
    pace: float  # passes a second

    def __str__(self):
        return (f"{self.size / self.seconds:.0f} bytes a second, "
                f"{self.passes / self.seconds:.1f} passes a second "
                f"({self.pace:.1f} typically), "
                f"{self.size / max(self.passes, 1):.1f} bytes a pass, "
                f"the show used {self.cpu / self.seconds:.4f} core-s/s")


def steady_cost(session, seconds=2.0):
    """The cost once the picture stands. Bytes and CPU a second are the
    measure, so the span is one of time; the log is looked at every few ms
    all along, which times the passes."""
    watch = session.watch
    passes = watch.update()
    size, cpu, started = watch.size, cpu_seconds(session.pid), time.monotonic()
    while time.monotonic() - started < seconds:
        watch.update()
        time.sleep(0.005)
    watch.update()
    cpu = cpu_seconds(session.pid) - cpu
    elapsed = time.monotonic() - started
    times = watch.times[passes:]
    eighth = elapsed / 8
    rates = sorted(sum(1 for t in times if started + i * eighth <= t < started + (i + 1) * eighth)
                   / eighth for i in range(8))
    return Cost(elapsed, watch.size - size, len(times), cpu, (rates[3] + rates[4]) / 2)


def slowed(watch, gap):
    """Whether the last two passes came each `gap` seconds or more after
    the one before."""
    watch.update()
    times = watch.times[-3:]
    return len(times) == 3 and times[2] - times[1] >= gap and times[1] - times[0] >= gap


def check_pass_shown(session):
    """At S-slowed speed, so that a pass stays on screen a while: a
    screenshot taken right after a pass shows that pass, exactly as it shows
    once another byte has followed. (xterm, given nothing more, would show
    the pass before until the next one.)"""
    watch = session.watch
    session.server.key(session.window, *["s"] * SLOWER)
    # Passes twelve refreshes apart or more: eleven S taken, one a pass,
    # the rest on their way.
    wait_for(lambda: slowed(watch, 12 / 60), 30, "passes slowed down by S", interval=0.002)
    unseen = 0  # passes the screen did not show before the next came
    for _ in range(10):
        passes = watch.update()
        # The screen until the next pass comes, looked at all along: the
        # last screenshot may have been taken as it came, the one before
        # was not, and shows this pass, drawn long since (a pass lasts 17
        # refreshes) and the same as the one before it.
        shots, deadline = [], time.monotonic() + 5
        while watch.update() == passes:
            check(time.monotonic() < deadline, "no pass came for 5 s")
            shots.append(session.screen())
        passes = watch.update()
        if len(shots) < 3 or not shots[-2].same(shots[-3]):
            continue  # too short a look: try again
        before = shots[-2]
        # The terminal draws at its own pace: the pass is on screen once the
        # screen has changed from before, and before the next pass comes.
        right_after = session.drawn_screen(unlike=before, until=lambda: watch.update() != passes)
        if right_after is None:
            unseen += 1
            continue
        session.nudge()
        nudged = session.drawn_screen()
        if nudged is None or watch.update() != passes:
            continue  # the next pass came meanwhile: try again
        check(right_after.same(nudged), "the screen showed a pass only once another byte "
              f"followed it: {right_after.difference(nudged)}")
        return
    check(unseen < 10, "the screen showed no pass until another byte followed it")
    raise Failure("no pass stayed on screen long enough to be looked at")


def check_palette_back(session):
    before, after = session.palette("before"), session.palette("after")
    check(set(before) == {str(n) for n in ENTRIES}, f"the terminal did not tell its palette: "
          f"{before}")
    if session.emulator.takes_colours:
        for entry, colour in USER_COLOURS.items():
            check(before.get(str(entry)) == colour, f"the user's colour was not set: {before}")
    check(after == before, "palette entries changed: "
          f"{ {n: (before.get(n), c) for n, c in after.items() if before.get(n) != c} }")


def check_palette_mode(session, cost, place, ring):
    """A pass changes two entries: a few dozen bytes, and shown at once."""
    check(cost.size / cost.seconds <= PALETTE_BYTES_A_SECOND,
          f"{cost.size / cost.seconds:.0f} bytes a second in palette mode")
    check(cost.pace > 10 and cost.size <= PALETTE_BYTES_A_PASS * cost.passes,
          f"{cost.size} bytes in {cost.passes} passes, {cost.pace:.1f} a second typically")
    check_pass_shown(session)


def check_sixel_mode(session, cost, place, ring):
    """The light moves from images made once, sent again: they cost the
    show little CPU."""
    check(cost.pace > SIXEL_IMAGES_A_SECOND, f"{cost.pace:.1f} images a second typically")
    if TIMED:
        check(cost.cpu / cost.seconds <= SIXEL_SHOW_CPU,
              f"the show used {cost.cpu / cost.seconds:.4f} core-s/s")


def check_kitty_mode(session, cost, place, ring):
    """The ring's ten images switched at the full rate by a command of about
    20 bytes a pass; a burst of screenshots finds the whole picture every
    time (with the ring: exactly one of its steps, and more than one)."""
    per_pass, a_second = cost.size / max(cost.passes, 1), cost.size / cost.seconds
    if TIMED:
        check(cost.pace >= KITTY_PASSES_A_SECOND, f"{cost.pace:.1f} passes a second typically")
    check(per_pass <= KITTY_BYTES_A_PASS and a_second <= KITTY_BYTES_A_SECOND,
          f"{per_pass:.1f} bytes a pass, {a_second:.0f} a second")
    burst = [session.screen() for _ in range(BURST)]
    steps = set()
    for number, shot in enumerate(burst):
        check(shot.count(FRAME_RED) >= FRAME_PIXELS,
              f"screenshot {number} of the burst without the whole frame")
        check(lit(shot, 0, place), f"screenshot {number} without a lit streak")
        if ring is not None:
            step = ring_step(ring, shot, place)
            check(step is not None, f"screenshot {number} is no step of the ring")
            steps.add(step)
    if ring is not None:
        print(f"kitty: the burst showed steps {sorted(steps)}")
        check(len(steps) > 1, "the burst showed one step only")


def ring_step(ring, screen, place):
    """Which step of the ring the picture at `place` shows exactly."""
    left, top = place[:2]
    for step in range(10):
        rows = ring.rows(step, 1)
        if all(screen.row(top + y, left, PICTURE_WIDTH) == rows[y]
               for y in range(PICTURE_HEIGHT)):
            return step
    return None


MODE_CHECKS = {"palette": check_palette_mode, "sixel": check_sixel_mode,
               "kitty": check_kitty_mode}


def run_in(name):
    def case(show, picture):
        emulator = EMULATORS[name]
        ring = Ring(picture) if picture and (emulator.mode == "kitty" or emulator.cells) \
            else None
        with XServer(size=(1024, 768)) as server:
            session = Session(server, emulator, show)
            try:
                before = session.go()
                screen = wait_for_picture(session)
                built = time.monotonic() - session.went
                print(f"{name}: the picture after {built:.1f} s")
                check_mode(session, emulator.mode)
                place = None
                if emulator.full_size:
                    place = check_whole_picture(screen, emulator.tolerance)
                if emulator.mode == "kitty" and TIMED:
                    check(built <= BUILD_UP_SECONDS, f"the build-up took {built:.1f} s")
                if emulator.cells and ring is not None:
                    check_sized_picture(session, ring)
                check_light_moving(session, emulator.tolerance)
                if emulator.draws_blocks:
                    check_frame_unbroken(session.screen())
                if emulator.mode == "kitty":
                    # The first turns of the ring make its images: they are
                    # all made once a whole turn has come round, and a step
                    # more, with no image sent.
                    wait_for(lambda: session.watch.update() - session.watch.last_image > RING_STEPS,
                             30, "a turn of the ring with every image made", interval=0.01)
                cost = steady_cost(session)
                print(f"{name}: {emulator.mode}, once the picture stands {cost}")
                MODE_CHECKS[emulator.mode](session, cost, place, ring)
                server.key(session.window, "q")
                session.ended(0, before, "after Q")
            finally:
                session.close()
    return case


def ended_by_signal(number):
    """xterm, the show ended by a signal of those no show answers by itself
    (GLib's fatal errors raise SIGTRAP): the user's palette entries are back
    exactly, as after Q."""
    def case(show, picture):
        with XServer(size=(1024, 768)) as server:
            session = Session(server, EMULATORS["xterm"], show)
            try:
                before = session.go()
                wait_for_picture(session)
                check_mode(session, "palette")
                os.kill(session.pid, number)
                session.ended(128 + number, before, f"after signal {number}")
            finally:
                session.close()
    return case


def settled(session):
    """Whether the show has settled on its mode: SETTLED_FRAMES frames have
    gone out after one it timed, with no other timed one among them, once
    TRIAL_TIMES were."""
    log = session.log()
    timed = []
    at = log.find(TIMED_FRAME)
    while at >= 0:
        timed.append(at)
        at = log.find(TIMED_FRAME, at + len(TIMED_FRAME))
    for since, until in zip(timed[TRIAL_TIMES - 1:], timed[TRIAL_TIMES:] + [len(log)]):
        span = log[since + 1:until]
        if max(span.count(DEVICE_ATTRIBUTES_QUERY), span.count(PALETTE_PASS_END)) >= SETTLED_FRAMES:
            return True
    return False


def mode_after(log, at):
    """What the show sends from `at` on: palette steps alone, or cells."""
    tail = log[at:]
    if b"\x1b[38;" in tail or b"\x1b[48;" in tail or b";38;" in tail:
        return "cells"
    return "palette" if PALETTE_PASS_END in tail else "nothing"


def case_xterm_maximised(show, picture):
    """xterm maximised on a 1920x1080 screen, where each palette entry
    changed repaints all 239x71 cells: the picture stands within
    LARGE_PICTURE_SECONDS, the light moves, the X server and xterm use less
    than LARGE_CPU once the show has settled on its mode, and q ends the show
    within LARGE_QUIT_SECONDS, the user's screen and palette as before."""
    emulator = Emulator(["xterm", "-maximized", *LARGE_XTERM_FONT, "-e"], "^XTerm$", "palette")
    with XServer(size=LARGE_SCREEN) as server:
        session = Session(server, emulator, show)
        try:
            before = session.go()
            wait_for_picture(session)
            built = time.monotonic() - session.went
            print(f"xterm maximised: the picture after {built:.1f} s")
            if TIMED:
                check(built <= LARGE_PICTURE_SECONDS, f"the picture took {built:.1f} s")
            check_light_moving(session, 0)
            wait_for(lambda: settled(session), 60, "the show to settle on its mode",
                     interval=0.05)
            terminal = (server.process.pid, session.process.pid)
            used = [cpu_seconds(pid) for pid in terminal]
            size, started = len(session.log()), time.monotonic()
            while time.monotonic() - started < CPU_SPAN:
                time.sleep(0.05)
            spent = time.monotonic() - started
            cpu = sum(cpu_seconds(pid) - was for pid, was in zip(terminal, used)) / spent
            log = session.log()
            sent, mode = (len(log) - size) / spent, mode_after(log, size)
            print(f"xterm maximised: {mode} once settled, {sent:.0f} bytes a second, the X "
                  f"server and xterm used {cpu:.2f} core-s/s")
            if TIMED:
                check(cpu < LARGE_CPU, f"the X server and xterm used {cpu:.2f} core-s/s")
            server.run("xdotool", "windowfocus", str(session.window))
            typed = time.monotonic()
            server.run("xdotool", "key", "q")
            wait_for(lambda: not os.path.exists(f"/proc/{session.pid}"), 10,
                     "the show to end after q", interval=0.005)
            quit_seconds = time.monotonic() - typed
            print(f"xterm maximised: q ended the show after {1000 * quit_seconds:.0f} ms")
            if TIMED:
                check(quit_seconds <= LARGE_QUIT_SECONDS,
                      f"q took {1000 * quit_seconds:.0f} ms to end the show")
            session.ended(0, before, "after Q")
        finally:
            session.close()


def case_xterm_through_a_slow_link(show, picture):
    """xterm at the end of a link that delays each direction by LINK_DELAY:
    its answers come after the start's wait. The show starts in cells at
    once and takes palette mode when the answers come, then sends nothing
    but palette steps; Q gives 0 and the user's palette entries back as
    told, the screen as before."""
    with XServer(size=(1024, 768)) as server:
        session = Session(server, EMULATORS["xterm"], show, link_delay=LINK_DELAY)
        try:
            before = session.go()
            wait_for(lambda: b"\x1b]4;240;rgb:" in session.log(), 30,
                     "palette mode once the answers came")
            wait_for_picture(session)
            check_light_moving(session, 0)
            log = session.log()
            drawn = log.find(DEVICE_ATTRIBUTES_QUERY) + len(DEVICE_ATTRIBUTES_QUERY)
            palette = log.find(b"\x1b]4;240;rgb:")
            check(palette > drawn, "the show never took palette mode")
            first = mode_after(log[:palette], drawn)
            check(first == "cells", f"before the answers came the show sent {first}, not cells")
            mark, started = len(log), time.monotonic()
            watch = session.watch
            passes = watch.update()
            wait_for(lambda: watch.update() >= passes + LINK_PASSES, 30,
                     f"{LINK_PASSES} palette steps", interval=0.01)
            spent, log = time.monotonic() - started, session.log()
            rate = (watch.update() - passes) / spent
            print(f"through the slow link: {rate:.1f} palette steps a second, "
                  f"{(len(log) - mark) / spent:.0f} bytes a second")
            if TIMED:
                check(rate >= LINK_FRAMES_A_SECOND,
                      f"through the slow link {rate:.1f} frames a second")
            now = mode_after(log, mark)
            check(now == "palette", f"once the answers came the show sent {now}")
            server.key(session.window, "q")
            session.ended(0, before, "after Q")
        finally:
            session.close()


CASES = {name: (run_in(name), name) for name in EMULATORS}
CASES["sigtrap_in_xterm"] = (ended_by_signal(signal.SIGTRAP), "xterm")
CASES["xterm_maximised"] = (case_xterm_maximised, "xterm")
CASES["xterm_through_a_slow_link"] = (case_xterm_through_a_slow_link, "xterm")


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture")
    parser.add_argument("--sanitized", action="store_true",
                        help="the show is built with the sanitizers: its speed is not held to")
    args = parser.parse_args()
    global TIMED
    TIMED = not args.sanitized
    for tool in ("Xvfb", "xdotool", "xwd", "script", "python3"):
        if shutil.which(tool) is None:
            print(f"SKIP {args.case}: {tool} is not installed")
            return SKIP
    case, terminal = CASES[args.case]
    program = EMULATORS[terminal].command[0]
    if shutil.which(program) is None:
        print(f"SKIP {args.case}: {program} {EMULATORS[terminal].absent}")
        return SKIP
    show = os.path.abspath(args.show)
    picture = os.path.abspath(args.picture) if args.picture else None
    return run_case(args.case, lambda: case(show, picture), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

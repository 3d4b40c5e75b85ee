#!/usr/bin/env python3
"""The show in the terminal emulators people use, each started as a user
starts it (`stterm -e`, `urxvt -e`, `kitty PROGRAM`...) on a real X server
(Xvfb), one case per terminal.

    emulators_e2e.py TERMINAL --show PATH

The terminal runs a small shell script, as a user's shell would: it gives a
few palette entries colours of the user's own, asks the terminal for the
entries the show may use (one entry to a query: some terminals answer no
query that asks for several), draws a line of text and a swatch of each of
those entries, then runs the show under script(1), which keeps everything
the show writes in a log, and asks for the entries again once the show has
ended. Each case checks what the show gives the terminal (palette mode,
sixel or kitty images), the frame and the banner in their colours, the light
moving, the bytes a second once the picture stands, in palette mode that a
screenshot taken right after a pass shows that pass, Q ending the show with
status 0, the palette entries as the terminal told them before, and the
screen after Q exactly as before the show, swatches included: that also
shows the user's colours back in a terminal that answered no query. Keys
come from xdotool, screenshots from xwd. A terminal that is not installed
is skipped, saying so; every wait is bounded and everything started goes on
every way out. Exit status 0 is a pass, 77 a skip (ctest's
SKIP_RETURN_CODE), anything else a failure.
"""

import array
import collections
import dataclasses
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from e2e_common import (BANNER_BLUE, FRAME_RED, PALETTE_QUERY, SKIP, WHITE, Failure,
                        case_parser, check, run_case, start, stop, wait_for)
from window_e2e import XServer

CASE_SECONDS = 120
ENTRIES = range(240, 256)
# Colours of the user's own, in the terminal's words, set one to a sequence.
USER_COLOURS = {241: "rgb:1212/3434/5656", 245: "rgb:8080/0000/4040", 250: "rgb:0000/c0c0/0000"}
PASS_END = b"\x07\x00"  # a pass's last entry, and the NUL that makes xterm show it
PALETTE_BYTES_A_SECOND = 4500  # at most, once the picture stands
SLOWER = 16  # S presses before the check of a single pass: each pass lasts 17 refreshes
SOFTWARE_GL = {"LIBGL_ALWAYS_SOFTWARE": "1"}  # Mesa's llvmpipe: Xvfb has no GPU


@dataclasses.dataclass
class Emulator:
    """A terminal as a user starts it: `command` up to the program it runs,
    `window_class` its windows' WM_CLASS, `mode` what the show should give
    it, `tolerance` how far its picture's colours may be from the palette's
    (sixel colours are given in percent)."""
    command: list
    window_class: str
    mode: str
    tolerance: int = 0
    env: dict = dataclasses.field(default_factory=dict)
    absent: str = "is not installed"


XTERM_FONT = ["-fa", "DejaVu Sans Mono", "-fs", "8"]  # a minimal machine has no core font

EMULATORS = {
    "xterm": Emulator(["xterm", *XTERM_FONT, "-e"], "^XTerm$", "palette"),
    "xterm_vt340": Emulator(["xterm", "-ti", "vt340", *XTERM_FONT, "-e"], "^XTerm$", "sixel", 8),
    "st": Emulator(["stterm", "-e"], "^st-256color$", "palette"),
    "urxvt": Emulator(["urxvt", "-e"], "^URxvt$", "palette"),
    "sakura": Emulator(["sakura", "-e"], "^[Ss]akura$", "palette"),
    "alacritty": Emulator(["alacritty", "-e"], "^Alacritty$", "palette", env=SOFTWARE_GL),
    "mlterm": Emulator(["mlterm", "-e"], "^mlterm$", "sixel", 8),
    # Its cursor blinks unless told otherwise, which no two screenshots agree on.
    "kitty": Emulator(["kitty", "-o", "cursor_blink_interval=0"], "^kitty$", "kitty",
                      env=SOFTWARE_GL),
    "konsole": Emulator(["konsole", "-e"], "^konsole$", "sixel", 8,
                        absent="is not installed (it pulls in much of KDE, too much for CI); "
                               "this case runs where it is"),
}

class Screen:
    """A screenshot of the whole X screen as 0xRRGGBB values, row after row."""

    def __init__(self, data):
        check(len(data) >= 100, "xwd output too short")
        header = struct.unpack(">25I", data[:100])
        header_size, _, pixmap_format, depth, self.width, self.height = header[:6]
        byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
        # With a window of a 32-bit visual on screen (GTK's, OpenGL's), xwd
        # composes the screen and calls its pixels 24 bits, still four bytes
        # each.
        check(pixmap_format == 2 and depth == 24 and bits_per_pixel in (24, 32)
              and byte_order == 0 and bytes_per_line == self.width * 4,
              f"unexpected xwd image: format {pixmap_format} depth {depth} bpp {bits_per_pixel} "
              f"{bytes_per_line} bytes a line")
        start = header_size + header[19] * 12
        self.raw = data[start:start + self.height * bytes_per_line]
        check(len(self.raw) == self.height * bytes_per_line, "xwd image data too short")
        self._pixels = None
        self._counts = None

    @property
    def pixels(self):
        # The fourth byte of each pixel is padding, whatever the server left there.
        if self._pixels is None:
            self._pixels = array.array("I", (p & 0xFFFFFF for p in array.array("I", self.raw)))
        return self._pixels

    def count(self, rgb, tolerance=0):
        """How many pixels show `rgb`, or a colour within `tolerance` of it."""
        if self._counts is None:
            self._counts = collections.Counter(self.pixels)
        return sum(n for colour, n in self._counts.items()
                   if all(abs((colour >> shift & 0xFF) - c) <= tolerance
                          for shift, c in zip((16, 8, 0), rgb)))

    def same(self, other):
        return self.raw == other.raw or self.pixels == other.pixels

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


class Session:
    """A terminal running the user's shell script: the show under script(1)
    between two palette queries, with a screenshot wanted before and after."""

    def __init__(self, server, emulator, show):
        self.server = server
        self.emulator = emulator
        self.folder = tempfile.mkdtemp(prefix="corvantis-emulator-")
        self.files = {name: os.path.join(self.folder, name)
                      for name in ("query.py", "run.sh", "before", "after", "log", "pid", "tty",
                                   "ready", "go", "exit", "shown", "config")}
        with open(self.files["query.py"], "w") as out:
            out.write(PALETTE_QUERY)
        q = shlex.quote
        # Without DISPLAY the show takes the terminal, not a window.
        launch = f"echo $$ > {q(self.files['pid'])}; exec env -u DISPLAY {q(show)}"
        user_colours = "".join(f"\\033]4;{n};{c}\\007" for n, c in USER_COLOURS.items())
        swatches = "".join(f"\\033[48;5;{n}m  " for n in ENTRIES)

        def wait(name):
            return f"while [ ! -e {q(self.files[name])} ]; do sleep 0.05; done\n"

        with open(self.files["run.sh"], "w") as out:
            out.write("#!/bin/sh\n"
                      "ulimit -c 0\n"
                      f"tty > {q(self.files['tty'])}\n"
                      f"printf '\\033[H\\033[2J{user_colours}'\n"
                      f"python3 {q(self.files['query.py'])} {q(self.files['before'])}\n"
                      f"printf 'The user\\047s screen, and entries 240..255:\\n{swatches}"
                      "\\033[0m\\n$ '\n"
                      f"echo > {q(self.files['ready'])}\n" + wait("go") +
                      f"script -qfec {q(launch)} {q(self.files['log'])}\n"
                      f"echo $? > {q(self.files['exit'])}\n" + wait("shown") +
                      f"python3 {q(self.files['query.py'])} {q(self.files['after'])}\n"
                      "exec sleep 120\n")
        env = server.env()
        # The terminal sets TERM (and COLORTERM where it does) itself; its
        # settings are its defaults, not this machine's user's.
        for name in ("TERM", "COLORTERM", "TMUX", "STY"):
            env.pop(name, None)
        os.makedirs(os.path.join(self.files["config"], "gtk-3.0"))
        with open(os.path.join(self.files["config"], "gtk-3.0", "settings.ini"), "w") as out:
            out.write("[Settings]\ngtk-cursor-blink = false\n")  # VTE's cursor blinks else
        env.update(LC_ALL="C.UTF-8", XDG_CONFIG_HOME=self.files["config"], **emulator.env)
        self.process = start([*emulator.command, "sh", self.files["run.sh"]], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.find_window()

    def find_window(self):
        def found():
            check(self.process.poll() is None,
                  f"{self.emulator.command[0]} ended with {self.process.returncode}")
            result = self.server.search("--onlyvisible", "--class", self.emulator.window_class)
            ids = result.stdout.split()
            return int(ids[0]) if result.returncode == 0 and ids else None
        return wait_for(found, 30, f"a window of class {self.emulator.window_class}")

    def read(self, name):
        try:
            with open(self.files[name]) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def tell(self, name):
        with open(self.files[name], "w"):
            pass

    def log(self):
        try:
            with open(self.files["log"], "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def palette(self, name):
        text = wait_for(lambda: self.read(name), 20, f"the palette {name} the show")
        return dict(line.split() for line in text.splitlines())

    def screen(self):
        result = subprocess.run(["xwd", "-silent", "-root"], env=self.server.env(),
                                capture_output=True, timeout=20)
        check(result.returncode == 0, f"xwd failed: {result.stderr!r}")
        return Screen(result.stdout)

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

    def close(self):
        stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def check_mode(session, mode):
    """What the show sent after its queries (the device-attributes query is
    the last of them) is the mode the terminal should get."""
    log = session.log()
    drawn = log.partition(b"\x1b[c")[2]
    palette_set = b"\x1b]4;240;rgb:" in log
    sixel, kitty = b"\x1bP" in drawn, b"\x1b_G" in drawn
    given = ("palette" if palette_set and not sixel and not kitty else
             "sixel" if sixel and not palette_set and not kitty else
             "kitty" if kitty and not palette_set and not sixel else
             "cells" if not (palette_set or sixel or kitty) else "a mixture")
    check(given == mode, f"the show gave the terminal {given}, not {mode}")


def wait_for_picture(session, tolerance):
    """The frame is drawn last: once its red is on screen, and the banner's
    blue (an image may still be coming in band by band), the picture stands."""
    seen = {}

    def framed():
        screen = session.screen()
        seen.update(red=screen.count(FRAME_RED, tolerance),
                    blue=screen.count(BANNER_BLUE, tolerance))
        return screen if seen["red"] >= 400 and seen["blue"] >= 100 else None
    try:
        return wait_for(framed, 60, "the frame's red and the banner's blue", interval=0.3)
    except Failure as failure:
        raise Failure(f"{failure}: the last screenshot had {seen} pixels of them")


def check_light_moving(session, tolerance):
    """Two screenshots of the standing picture, its frame and a lit streak
    on both, differ: only the light moves now."""
    def lit():
        screen = session.screen()
        shown = screen.count(FRAME_RED, tolerance) >= 400 and screen.count(WHITE, tolerance) > 0
        return screen if shown else None
    first = wait_for(lit, 5, "a lit streak", interval=0.05)
    wait_for(lambda: (lambda screen: screen and not screen.same(first))(lit()), 5,
             "the lit streak to move", interval=0.05)


def bytes_a_second(session, seconds=2.0):
    log = session.log()
    size, passes, started = len(log), log.count(PASS_END), time.monotonic()
    time.sleep(seconds)
    log = session.log()
    elapsed = time.monotonic() - started
    return (len(log) - size) / elapsed, (log.count(PASS_END) - passes) / elapsed


def check_pass_shown(session):
    """At S-slowed speed, so that a pass stays on screen a while: a
    screenshot taken right after a pass shows that pass, exactly as it shows
    once another byte has followed. (xterm, given nothing more, would show
    the pass before until the next one.)"""
    session.server.key(session.window, *["s"] * SLOWER)

    def pass_gap():
        log = session.log()
        passes = log.count(PASS_END)
        time.sleep(0.15)
        return session.log().count(PASS_END) - passes <= 1
    wait_for(pass_gap, 20, "passes slowed down by S", interval=0)
    for _ in range(10):
        passes = wait_for(lambda: session.log().count(PASS_END), 5, "a pass")
        wait_for(lambda: session.log().count(PASS_END) > passes, 5, "the next pass",
                 interval=0.002)
        passes = session.log().count(PASS_END)
        time.sleep(0.03)  # the terminal draws at its own pace
        right_after = session.screen()
        session.nudge()
        time.sleep(0.05)
        nudged = session.screen()
        if session.log().count(PASS_END) != passes:
            continue  # the next pass came meanwhile: try again
        check(right_after.same(nudged), "the screen showed a pass only once another byte "
              f"followed it: {right_after.difference(nudged)}")
        return
    raise Failure("no pass stayed on screen long enough to be looked at")


def check_palette_back(session):
    before, after = session.palette("before"), session.palette("after")
    check(set(before) == {str(n) for n in ENTRIES}, f"the terminal did not tell its palette: "
          f"{before}")
    for entry, colour in USER_COLOURS.items():
        check(before.get(str(entry)) == colour, f"the user's colour was not set: {before}")
    check(after == before, "palette entries changed: "
          f"{ {n: (before.get(n), c) for n, c in after.items() if before.get(n) != c} }")


def run_in(name):
    def case(show):
        emulator = EMULATORS[name]
        with XServer(size=(1024, 768)) as server:
            session = Session(server, emulator, show)
            try:
                wait_for(lambda: session.read("ready") is not None, 20, "the user's shell")
                # Keys go to the window by focus, and a focused terminal draws
                # its cursor otherwise: focused from the first screenshot on.
                server.run("xdotool", "windowfocus", str(session.window))
                before = session.settled_screen()
                session.tell("go")
                wait_for(lambda: session.read("pid"), 20, "the show to start")
                wait_for_picture(session, emulator.tolerance)
                check_mode(session, emulator.mode)
                check_light_moving(session, emulator.tolerance)
                rate, passes = bytes_a_second(session)
                print(f"{name}: {emulator.mode}, {rate:.0f} bytes a second once the picture "
                      "stands" + (f", {passes:.0f} passes a second" if passes else ""))
                if emulator.mode == "palette":
                    check(rate <= PALETTE_BYTES_A_SECOND,
                          f"{rate:.0f} bytes a second in palette mode")
                    check_pass_shown(session)
                server.key(session.window, "q")
                status = wait_for(lambda: session.read("exit"), 20, "the show to end").strip()
                check(status == "0", f"exit status {status}")
                after = session.settled_screen()
                check(after.same(before), "the screen after Q is not as before the show: "
                      f"{after.difference(before)}")
                session.tell("shown")
                check_palette_back(session)
            finally:
                session.close()
    return case


CASES = {name: run_in(name) for name in EMULATORS}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd", "script", "python3"):
        if shutil.which(tool) is None:
            print(f"SKIP {args.case}: {tool} is not installed")
            return SKIP
    program = EMULATORS[args.case].command[0]
    if shutil.which(program) is None:
        print(f"SKIP {args.case}: {program} {EMULATORS[args.case].absent}")
        return SKIP
    show = os.path.abspath(args.show)
    return run_case(args.case, lambda: CASES[args.case](show), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

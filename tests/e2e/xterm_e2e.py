#!/usr/bin/env python3
"""The show in a real xterm on a real X server (Xvfb), as a user meets it.

    xterm_e2e.py CASE --show PATH

The xterm runs a small shell script: it gives one palette entry a colour of
the user's own, asks xterm for the palette entries the show may use, runs
the show under script(1), which keeps everything the show writes in a log
and passes the terminal's replies back, and asks for the entries again once
the show has ended. Keys come from xdotool, screenshots from xwd. Every wait
is bounded and everything started goes on every way out. Exit status 0 is a
pass, 77 a skip (ctest's SKIP_RETURN_CODE), anything else a failure.
"""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_common import (FRAME_RED, PALETTE_QUERY, SKIP, WHITE, case_parser, check, cpu_seconds,
                        run_case, start, stop, wait_for)
from window_e2e import XServer

CASE_SECONDS = 120
ENTRIES = range(240, 256)
USER_ENTRY, USER_COLOUR = 245, "rgb:1212/3434/5656"
PASS_END = b"\x07\x00"  # a pass's last entry, and the NUL that makes xterm show it

class Xterm:
    """An xterm running the show under script(1), with the palette asked
    before and after."""

    def __init__(self, server, show, options, columns=100, rows=40):
        self.server = server
        self.folder = tempfile.mkdtemp(prefix="corvantis-xterm-")
        self.files = {name: os.path.join(self.folder, name)
                      for name in ("query.py", "run.sh", "before", "after", "log", "pid",
                                   "exit")}
        with open(self.files["query.py"], "w") as out:
            out.write(PALETTE_QUERY)
        q = shlex.quote
        # Without DISPLAY the show takes the terminal, not a window.
        launch = f"echo $$ > {q(self.files['pid'])}; exec env -u DISPLAY {q(show)}"
        with open(self.files["run.sh"], "w") as out:
            out.write("#!/bin/sh\n"
                      "ulimit -c 0\n"  # a signal that dumps core leaves none behind
                      f"printf '\\033]4;{USER_ENTRY};{USER_COLOUR}\\007'\n"
                      f"python3 {q(self.files['query.py'])} {q(self.files['before'])}\n"
                      f"script -qfec {q(launch)} {q(self.files['log'])}\n"
                      "status=$?\n"
                      f"python3 {q(self.files['query.py'])} {q(self.files['after'])}\n"
                      f"echo $status > {q(self.files['exit'])}\n"
                      "exec sleep 120\n")
        env = server.env()
        env.update(TERM="xterm", LC_ALL="C.UTF-8")
        for name in ("TMUX", "STY", "COLORTERM"):
            env.pop(name, None)
        self.process = start(
            ["xterm", *options, "-fa", "DejaVu Sans Mono", "-fs", "8", "-geometry",
             f"{columns}x{rows}+0+0", "-title", "corvantis-xterm", "-e", "sh",
             self.files["run.sh"]],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = server.find_window("^corvantis-xterm$")
        self.pid = int(wait_for(lambda: self.read("pid"), 20, "the show to start").strip())

    def read(self, name):
        try:
            with open(self.files[name]) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def log(self):
        try:
            with open(self.files["log"], "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def palette(self, name):
        text = wait_for(lambda: self.read(name), 20, f"the palette {name} the show")
        return dict(line.split() for line in text.splitlines())

    def quit(self):
        self.server.key(self.window, "q")
        status = wait_for(lambda: self.read("exit"), 20, "the show to end").strip()
        check(status == "0", f"exit status {status}")

    def close(self):
        stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def screenshot(server, xterm):
    return server.screenshot(xterm.window)


def pixels_of(image, rgb, tolerance=0):
    """The pixels of colour `rgb`; with `tolerance`, of any colour that near
    (sixel colours are given in percent)."""
    def near(p):
        return all(abs((p >> shift & 0xFF) - c) <= tolerance
                   for shift, c in zip((16, 8, 0), rgb))
    return {(x, y) for y, row in enumerate(image.rows) for x, p in enumerate(row) if near(p)}


def box(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def wait_for_frame(server, xterm, tolerance=0, least=2000, seconds=60):
    """The frame is drawn last, one outline after the other: at least
    `least` pixels of its red."""
    def framed():
        image = screenshot(server, xterm)
        red = pixels_of(image, FRAME_RED, tolerance)
        if len(red) < least:
            return None
        return image, red
    return wait_for(framed, seconds, "the red frame", interval=0.5)


def check_palette_back(xterm):
    before, after = xterm.palette("before"), xterm.palette("after")
    check(set(before) == {str(n) for n in ENTRIES}, f"xterm did not tell its palette: {before}")
    check(before.get(str(USER_ENTRY)) == USER_COLOUR, f"the user's colour was not set: {before}")
    check(after == before, f"palette entries changed: "
          f"{ {n: (before.get(n), c) for n, c in after.items() if before.get(n) != c} }")


def moving_light(server, xterm, tolerance=0):
    """Two screenshots a moment apart light different pixels."""
    first = pixels_of(screenshot(server, xterm), WHITE, tolerance)
    check(first, "no lit streak")
    wait_for(lambda: pixels_of(screenshot(server, xterm), WHITE, tolerance) != first, 5,
             "the lit streak to move", interval=0.05)


def case_palette_in_xterm(show):
    """Plain xterm: palette mode, the light running by palette changes of a
    few dozen bytes, and every palette entry back as it was after Q."""
    with XServer() as server:
        xterm = Xterm(server, show, [])
        try:
            wait_for_frame(server, xterm)
            log = xterm.log()
            check(b"\x1b]4;240;rgb:" in log, "the palette entries were not set")
            check(b"38;2;" not in log and b"\x1bP" not in log.partition(b"\x1b[c")[2],
                  "colours of their own or sixels in palette mode")
            moving_light(server, xterm)
            log = xterm.log()
            size, sets = len(log), log.count(PASS_END)
            time.sleep(2)
            log = xterm.log()
            passes = log.count(PASS_END) - sets
            print(f"palette mode in xterm: {(len(log) - size) / max(passes, 1):.1f} bytes per "
                  f"pass over {passes} passes")
            check(passes > 20 and len(log) - size <= 64 * passes,
                  f"{len(log) - size} bytes in {passes} passes")
            xterm.quit()
            check_palette_back(xterm)
        finally:
            xterm.close()


def case_sixel_in_vt340(show):
    """xterm -ti vt340 says it has sixel graphics: the picture in pixels, at
    640x480 where it fits, its 4-pixel frame exact; the terminal's palette
    is left alone."""
    with XServer() as server:
        xterm = Xterm(server, show, ["-ti", "vt340"])
        try:
            # All four outlines around 640x480 pixels: 8896 pixels.
            image, red = wait_for_frame(server, xterm, tolerance=8, least=8896)
            left, top, width, height = box(red)
            check((width, height) == (640, 480), f"the frame is {width}x{height} pixels")
            middle = top + height // 2
            thickness = sum(1 for x in range(left, left + 12) if (x, middle) in red)
            check(thickness == 4, f"the frame's side is {thickness} pixels thick: "
                  f"{[hex(p) for p in image.rows[middle][left - 2:left + 8]]}")
            log = xterm.log()
            check(b"\x1bP" in log.partition(b"\x1b[c")[2], "no sixel image in the output")
            check(b"\x1b]4;240;rgb:" not in log, "palette entries set in pixel mode")
            moving_light(server, xterm, tolerance=8)
            log = xterm.log()
            before = len(log)
            images = log.count(b"\x1bP")
            start_cpu = cpu_seconds(xterm.pid)
            started = time.monotonic()
            time.sleep(3)
            elapsed = time.monotonic() - started
            cpu = cpu_seconds(xterm.pid) - start_cpu
            log = xterm.log()
            passes = log.count(b"\x1bP") - images
            print(f"sixel in xterm: {passes / elapsed:.1f} images/s, "
                  f"{(len(log) - before) / max(passes, 1):.0f} bytes per image, "
                  f"the show used {cpu / elapsed:.3f} core-s/s")
            xterm.quit()
            check_palette_back(xterm)
        finally:
            xterm.close()


def ended_by_signal(number):
    """A signal that ends the process, of those no show answers by itself
    (GLib's fatal errors raise SIGTRAP): the user's palette entries are back
    exactly, as after Q."""
    def case(show):
        with XServer() as server:
            xterm = Xterm(server, show, [])
            try:
                wait_for_frame(server, xterm)
                check(b"\x1b]4;240;rgb:" in xterm.log(), "the palette entries were not set")
                os.kill(xterm.pid, number)
                status = wait_for(lambda: xterm.read("exit"), 20, "the show to end").strip()
                check(status == str(128 + number), f"exit status {status} as the shell shows it")
                check_palette_back(xterm)
            finally:
                xterm.close()
    return case


CASES = {
    "palette_in_xterm": case_palette_in_xterm,
    "sigtrap_in_xterm": ended_by_signal(signal.SIGTRAP),
    "sixel_in_vt340": case_sixel_in_vt340,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    args = parser.parse_args()
    for tool in ("xterm", "Xvfb", "xdotool", "xwd", "script"):
        if shutil.which(tool) is None:
            print(f"SKIP {args.case}: {tool} is not installed")
            return SKIP

    show = os.path.abspath(args.show)
    return run_case(args.case, lambda: CASES[args.case](show), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The show in pixels in real terminals on a real X server (Xvfb): kitty's
graphics in kitty, sixel images in xterm -ti vt340 and mlterm.

    pixels_e2e.py CASE --show PATH [--picture PATH]

Each terminal runs a small shell script: it prints a line on the main
screen, waits for the go-ahead (so that a screenshot can show the screen as
the user left it), runs the show under script(1), which keeps everything
the show writes in a log, and records its exit status. Keys come from
xdotool, screenshots from xwd. With --picture (corvantis_window_picture),
kitty's screenshots are compared with the ten steps of the ring to the
pixel. Every wait is bounded and everything started goes on every way out.
Exit status 0 is a pass, 77 a skip (ctest's SKIP_RETURN_CODE), anything
else a failure.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_common import (BANNER_BLUE, FRAME_RED, SKIP, WHITE, case_parser, check,
                        cpu_seconds, run_case, start, stop, wait_for)
from window_e2e import PICTURE_HEIGHT, PICTURE_WIDTH, RawImage, Ring, XServer

CASE_SECONDS = 120
COLUMNS, ROWS = 100, 40
# All four outlines of the frame around 640x480 pixels, 4 wide.
FRAME_PIXELS = 2 * 4 * PICTURE_WIDTH + 2 * 4 * (PICTURE_HEIGHT - 8)
# The build-up takes about four seconds at 60 refreshes a second; twice
# that leaves room for a busy machine (a whole raw image each refresh made
# it 16 in kitty).
BUILD_UP_SECONDS = 8
# Once the picture stands: kitty's bytes a second, the show's CPU in core-s/s
# in a sixel terminal.
KITTY_BYTES_PER_SECOND = 4500
SIXEL_SHOW_CPU = 0.05


class Terminal:
    """A terminal emulator running the show under script(1) once told to."""

    def __init__(self, server, show, name, command, env=None):
        self.server = server
        self.name = name
        self.folder = tempfile.mkdtemp(prefix=f"corvantis-{name}-")
        self.files = {key: os.path.join(self.folder, key)
                      for key in ("run.sh", "ready", "go", "log", "pid", "exit")}
        q = shlex.quote
        # Without DISPLAY the show takes the terminal, not a window.
        launch = f"echo $$ > {q(self.files['pid'])}; exec env -u DISPLAY {q(show)}"
        with open(self.files["run.sh"], "w") as out:
            out.write("#!/bin/sh\n"
                      "ulimit -c 0\n"
                      f"printf 'the %s screen before the show\\n' {q(name)}\n"
                      f": > {q(self.files['ready'])}\n"
                      f"while [ ! -e {q(self.files['go'])} ]; do sleep 0.05; done\n"
                      f"script -qfec {q(launch)} {q(self.files['log'])}\n"
                      f"echo $? > {q(self.files['exit'])}\n"
                      "exec sleep 120\n")
        environment = server.env()
        # The terminal's settings and caches in the case's folder: none of
        # the user's apply, and nothing is left behind.
        environment.update(LC_ALL="C.UTF-8", HOME=self.folder)
        for variable in ("TMUX", "STY", "COLORTERM", "TERM_PROGRAM", "XDG_CONFIG_HOME",
                         "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            environment.pop(variable, None)
        environment.update(env or {})
        self.process = start(command + ["sh", self.files["run.sh"]], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = server.find_window(f"^corvantis-{name}$", 30)
        wait_for(lambda: os.path.exists(self.files["ready"]), 20, f"{name} to run the script")
        self.pid = None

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

    def go(self):
        with open(self.files["go"], "w"):
            pass
        self.pid = int(wait_for(lambda: self.read("pid"), 20, "the show to start").strip())

    def quit(self):
        self.server.key(self.window, "q")
        status = wait_for(lambda: self.read("exit"), 20, "the show to end").strip()
        check(status == "0", f"exit status {status}")

    def close(self):
        stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def screenshot(terminal):
    """The terminal's window as xwd's bytes."""
    result = subprocess.run(["xwd", "-silent", "-id", str(terminal.window)],
                            env=terminal.server.env(), capture_output=True, timeout=20)
    check(result.returncode == 0, f"xwd failed: {result.stderr!r}")
    return RawImage(result.stdout)


def colour_bytes(rgb):
    """A colour as a screenshot row holds it: blue, green, red."""
    return bytes((rgb[2], rgb[1], rgb[0]))


def pixels_near(image, rgb, tolerance=0):
    """The pixels within `tolerance` of `rgb` in each component, as (x, y)."""
    found = set()
    exact = colour_bytes(rgb)
    for y in range(image.height):
        row = image.row(y)
        if tolerance == 0:
            at = row.find(exact)
            while at >= 0:
                if at % 3 == 0:
                    found.add((at // 3, y))
                at = row.find(exact, at + 1)
            continue
        for x in range(image.width):
            b, g, r = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            if abs(r - rgb[0]) <= tolerance and abs(g - rgb[1]) <= tolerance and \
                    abs(b - rgb[2]) <= tolerance:
                found.add((x, y))
    return found


def box(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def check_picture(image, tolerance):
    """The frame all round the 640x480 picture, 4 pixels wide, and the banner
    in its blue: returns the frame's red pixels and the picture's place."""
    red = pixels_near(image, FRAME_RED, tolerance)
    check(len(red) >= FRAME_PIXELS, f"{len(red)} pixels of the frame's red")
    left, top, width, height = box(red)
    check((width, height) == (PICTURE_WIDTH, PICTURE_HEIGHT),
          f"the frame is {width}x{height} pixels")
    middle = top + height // 2
    thickness = sum(1 for x in range(left, left + 12) if (x, middle) in red)
    check(thickness == 4, f"the frame's side is {thickness} pixels thick")
    blue = pixels_near(image, BANNER_BLUE, tolerance)
    check(len(blue) > 3000, f"only {len(blue)} pixels of the banner's blue")
    return left, top


def wait_for_picture(terminal, tolerance, seconds):
    def framed():
        image = screenshot(terminal)
        if len(pixels_near(image, FRAME_RED, tolerance)) < FRAME_PIXELS:
            return None
        return image
    return wait_for(framed, seconds, "the whole frame", interval=0.1)


def lit(image, left, top, tolerance):
    """The lit streak's pixels inside the picture."""
    return {(x, y) for x, y in pixels_near(image, WHITE, tolerance)
            if left < x < left + PICTURE_WIDTH and top < y < top + PICTURE_HEIGHT}


def check_light_moves(terminal, left, top, tolerance):
    first = lit(screenshot(terminal), left, top, tolerance)
    check(first, "no lit streak")
    wait_for(lambda: lit(screenshot(terminal), left, top, tolerance) != first, 5,
             "the lit streak to move", interval=0.05)


def steady_cost(terminal, introducer, seconds=2.0):
    """Over `seconds` once the picture stands: passes a second (counted by
    the command each pass starts with), bytes a pass, the show's CPU."""
    log = terminal.log()
    size, count = len(log), log.count(introducer)
    cpu = cpu_seconds(terminal.pid)
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    cpu = cpu_seconds(terminal.pid) - cpu
    log = terminal.log()
    passes = log.count(introducer) - count
    return passes / elapsed, (len(log) - size) / max(passes, 1), cpu / elapsed


def check_screen_back(terminal, before):
    """After Q the main screen is exactly as the user left it."""
    wait_for(lambda: same_image(screenshot(terminal), before), 5,
             "the screen as before the show", interval=0.2)


def same_image(a, b):
    return a.width == b.width and a.height == b.height and \
        all(a.row(y) == b.row(y) for y in range(a.height))


def started(terminal):
    """The screen before the show, then the show started: the moment it
    was. The window has the focus first, as it has when Q is typed: a
    terminal draws its cursor hollow without it."""
    terminal.server.run("xdotool", "windowfocus", str(terminal.window))
    time.sleep(0.5)
    before = screenshot(terminal)
    terminal.go()
    return before, time.monotonic()


def kitty(server, show):
    return Terminal(server, show, "kitty",
                    ["kitty", "--config", "NONE", "-o", "cursor_blink_interval=0",
                     "-o", "remember_window_size=no",
                     "-o", f"initial_window_width={COLUMNS}c",
                     "-o", f"initial_window_height={ROWS}c",
                     "-T", "corvantis-kitty", "--"],
                    env={"LIBGL_ALWAYS_SOFTWARE": "1"})


def case_kitty(show, picture):
    """kitty: the picture built up in about four seconds, then the ring's
    ten images switched by a command of about 20 bytes a pass at the full
    60 a second; a burst of screenshots finds the whole picture every time
    (with --picture: exactly one of the ring's steps). Q gives 0 and the
    screen as it was."""
    ring = Ring(picture) if picture else None
    with XServer() as server:
        terminal = kitty(server, show)
        try:
            before, go = started(terminal)
            image = wait_for_picture(terminal, 0, BUILD_UP_SECONDS + 10)
            build_up = time.monotonic() - go
            print(f"kitty: the whole frame after {build_up:.1f} s")
            check(build_up <= BUILD_UP_SECONDS, f"the build-up took {build_up:.1f} s")
            left, top = check_picture(image, 0)
            check_light_moves(terminal, left, top, 0)
            # The first two turns of the ring make its images.
            time.sleep(1)
            rate, per_pass, cpu = steady_cost(terminal, b"\x1b_Ga=a,")
            print(f"kitty: {rate:.1f} passes/s, {per_pass:.1f} bytes a pass, "
                  f"{rate * per_pass:.0f} bytes/s, the show used {cpu:.4f} core-s/s")
            check(rate >= 45, f"{rate:.1f} passes a second")
            check(per_pass <= 24 and rate * per_pass <= KITTY_BYTES_PER_SECOND,
                  f"{per_pass:.1f} bytes a pass, {rate * per_pass:.0f} a second")
            burst = [screenshot(terminal) for _ in range(40)]
            steps = set()
            for number, shot in enumerate(burst):
                check(len(pixels_near(shot, FRAME_RED)) >= FRAME_PIXELS,
                      f"screenshot {number} of the burst without the whole frame")
                check(lit(shot, left, top, 0), f"screenshot {number} without a lit streak")
                if ring is not None:
                    step = ring_step(ring, shot, left, top)
                    check(step is not None, f"screenshot {number} is no step of the ring")
                    steps.add(step)
            if ring is not None:
                print(f"kitty: the burst showed steps {sorted(steps)}")
                check(len(steps) > 1, "the burst showed one step only")
            terminal.quit()
            check_screen_back(terminal, before)
        finally:
            terminal.close()


def ring_step(ring, image, left, top):
    """Which step of the ring the picture at (left, top) shows exactly."""
    for step in range(10):
        rows = ring.rows(step, 1)
        if all(image.row(top + y, left, PICTURE_WIDTH) == rows[y]
               for y in range(PICTURE_HEIGHT)):
            return step
    return None


def sixel(terminal_of):
    """A sixel terminal: the picture at 640x480, its 4-pixel frame exact and
    the banner blue, the light moving from stored images that cost the
    show little CPU; Q gives 0 and the screen as it was."""
    def case(show, picture):
        with XServer() as server:
            terminal = terminal_of(server, show)
            try:
                before, go = started(terminal)
                image = wait_for_picture(terminal, 8, 60)
                print(f"{terminal.name}: the whole frame after {time.monotonic() - go:.1f} s")
                left, top = check_picture(image, 8)
                log = terminal.log()
                check(b"\x1bP" in log, "no sixel image in the output")
                check(b"\x1b]4;240;rgb:" not in log, "palette entries set in pixel mode")
                check_light_moves(terminal, left, top, 8)
                rate, per_pass, cpu = steady_cost(terminal, b"\x1bP")
                print(f"{terminal.name}: {rate:.1f} images/s, {per_pass:.0f} bytes an image, "
                      f"the show used {cpu:.4f} core-s/s")
                check(rate > 2, f"{rate:.1f} images a second")
                check(cpu <= SIXEL_SHOW_CPU, f"the show used {cpu:.4f} core-s/s")
                terminal.quit()
                check_screen_back(terminal, before)
            finally:
                terminal.close()
    return case


def vt340(server, show):
    return Terminal(server, show, "vt340",
                    ["xterm", "-ti", "vt340", "-fa", "DejaVu Sans Mono", "-fs", "8",
                     "-geometry", f"{COLUMNS}x{ROWS}+0+0", "-title", "corvantis-vt340", "-e"],
                    env={"TERM": "xterm"})


def mlterm(server, show):
    return Terminal(server, show, "mlterm",
                    ["mlterm", "-g", f"{COLUMNS}x{ROWS}+0+0", "-T", "corvantis-mlterm", "-e"])


CASES = {
    "kitty": (case_kitty, "kitty"),
    "sixel_in_vt340": (sixel(vt340), "xterm"),
    "sixel_in_mlterm": (sixel(mlterm), "mlterm"),
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture")
    args = parser.parse_args()
    case, emulator = CASES[args.case]
    for tool in (emulator, "Xvfb", "xdotool", "xwd", "script"):
        if shutil.which(tool) is None:
            print(f"SKIP {args.case}: {tool} is not installed")
            return SKIP
    show = os.path.abspath(args.show)
    picture = os.path.abspath(args.picture) if args.picture else None
    return run_case(args.case, lambda: case(show, picture), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

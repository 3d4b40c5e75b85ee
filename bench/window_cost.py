#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the show in a window costs, end to end, on a real X server (Xvfb).

    window_cost.py --show PATH --peer PATH [--seconds S] [--starts N] [--runs R]

1. First frame: the time from exec to the show's first frame on a 640x480
   screen whose root is white (the first frame is black), over N starts.
2. CPU: once the picture has built up and the palette cycles at full speed,
   the CPU time of the show and of the X server together (the nanoseconds
   of /proc/PID/task/*/schedstat), per second, at 640x480 and 3840x2160,
   beside the full repaint peer (corvantis_full_repaint_peer: the same
   picture and palette ring, converted and sent whole at every refresh
   through the same kind of SDL window surface).

A measurement, not a test: it prints numbers and their ratios beside our
targets, and fails only when something does not run at all.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True  # the tests' modules leave no __pycache__ in the source tree
from e2e_common import cpu_seconds, start, stop  # noqa: E402

PICTURE_WIDTH, PICTURE_HEIGHT = 640, 480


class XServer:
    def __init__(self, width, height, white=False):
        self.size = (width, height)
        self.white = white
        self.process = None
        self.display = None
        self.xlib = None
        self.connection = None

    def __enter__(self):
        reader, writer = os.pipe()
        width, height = self.size
        self.process = start(
            ["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"] + (["-wr"] if self.white else []),
            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or not select.select([reader], [], [], 1)[0] and \
                    self.process.poll() is not None:
                raise SystemExit("Xvfb did not start")
            number += os.read(reader, 16)
        os.close(reader)
        self.display = ":" + number.decode().strip()
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetImage.restype = ctypes.c_void_p
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XGetPixel.restype = ctypes.c_ulong
        xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        deadline = time.monotonic() + 20
        while not self.connection:
            self.connection = xlib.XOpenDisplay(self.display.encode())
            if time.monotonic() > deadline:
                raise SystemExit(f"cannot open {self.display}")
            time.sleep(0.05)
        self.xlib = xlib
        self.root = xlib.XDefaultRootWindow(self.connection)
        return self

    def __exit__(self, *exc):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
        # Asked first, so that it removes its lock file and socket.
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            stop(self.process)

    def pixel(self, x, y):
        """The screen's pixel at x, y as 0xRRGGBB (a single-pixel XGetImage;
        the few bytes each leaves behind do not matter here)."""
        image = self.xlib.XGetImage(self.connection, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return None
        return self.xlib.XGetPixel(image, 0, 0) & 0xFFFFFF

    def env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",
                                                                "SDL_VIDEODRIVER")}
        env["DISPLAY"] = self.display
        return env


def fit_picture(width, height):
    factor = min(width // PICTURE_WIDTH, height // PICTURE_HEIGHT)
    w, h = PICTURE_WIDTH * factor, PICTURE_HEIGHT * factor
    return (width - w) // 2, (height - h) // 2, w, h


def first_frame(show, starts):
    times = []
    with XServer(640, 480, white=True) as server:
        for _ in range(starts):
            began = time.monotonic()
            process = start([show], env=server.env(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                while server.pixel(320, 240) != 0:
                    if time.monotonic() - began > 10:
                        raise SystemExit("no first frame within 10 s")
                    time.sleep(0.0005)
                times.append((time.monotonic() - began) * 1000)
            finally:
                stop(process)
            # The white root back before the next start.
            while server.pixel(320, 240) == 0:
                time.sleep(0.01)
    return times


def wait_cycling(server, width, height, seconds=60):
    """Until the frame, drawn last, shows at the picture's corner."""
    x, y, _, _ = fit_picture(width, height)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if server.pixel(x, y):
            return
        time.sleep(0.1)
    raise SystemExit("the picture did not build up")


def cost(command, width, height, seconds, ready_line=False):
    with XServer(width, height) as server:
        process = start(command, env=server.env(), stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            wait_cycling(server, width, height)
            time.sleep(1)
            client, xserver = cpu_seconds(process.pid), cpu_seconds(server.process.pid)
            began = time.monotonic()
            time.sleep(seconds)
            elapsed = time.monotonic() - began
            client = (cpu_seconds(process.pid) - client) / elapsed
            xserver = (cpu_seconds(server.process.pid) - xserver) / elapsed
            if process.poll() is not None:
                raise SystemExit(f"{command[0]} ended while measured")
        finally:
            stop(process)
    return client, xserver


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--show", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--starts", type=int, default=10)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    times = first_frame(args.show, args.starts)
    print(f"first frame after exec, 640x480 Xvfb, {len(times)} starts: "
          f"median {statistics.median(times):.0f} ms, max {max(times):.0f} ms (target <= 100 ms)")

    targets = {(640, 480): 0.5, (3840, 2160): 0.2}
    print(f"CPU core-s/s, the median of {args.runs} runs each, show and peer in turn; "
          f"the totals' range beside it, as a shared machine's figures wander")
    print(f"{'screen':>10} {'program':>6} {'show':>7} {'X':>7} {'total':>7} {'range':>15}")
    for (width, height), target in targets.items():
        runs = {"show": [], "peer": []}
        for _ in range(args.runs):
            runs["show"].append(cost([args.show], width, height, args.seconds))
            runs["peer"].append(cost([args.peer, str(args.seconds + 70)], width, height,
                                     args.seconds))
        totals = {}
        for name, measured in runs.items():
            client = statistics.median(c for c, _ in measured)
            xserver = statistics.median(x for _, x in measured)
            sums = [c + x for c, x in measured]
            totals[name] = statistics.median(sums)
            print(f"{width}x{height:<5} {name:>6} {client:7.3f} {xserver:7.3f} "
                  f"{totals[name]:7.3f} {min(sums):7.3f}-{max(sums):.3f}")
        ratio = totals["show"] / totals["peer"] if totals["peer"] > 0 else float("inf")
        print(f"{'':>10} show/peer {ratio:.2f}x (target <= {target}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

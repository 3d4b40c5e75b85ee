#!/usr/bin/env python3
"""What the show costs in a Wayland session, end to end, beside the same show
through XWayland, in one run.

    wayland_cost.py --show PATH [--seconds S] [--runs R]

In one headless sway session (tests/e2e/sway_session.py) at 1920x1080,
scale 1, once the picture has built up and the palette cycles at full
speed: the CPU time (schedstat's nanoseconds) of the show as a Wayland
window and of sway, per second; then of the same show started with DISPLAY
alone, so that it takes the X11 window on sway's XWayland, and of Xwayland
and sway. R runs of each in turn, the medians compared.

A measurement, not a test: it prints numbers and their ratio beside the
target, and fails only when something does not run at all.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True  # the tests' modules leave no __pycache__ in the source tree
from e2e_common import Failure, cpu_seconds, stop  # noqa: E402
from sway_session import Session, missing_programs  # noqa: E402

SIZE = (1920, 1080)
PICTURE = (1280, 960)  # twice 640x480, centred
TARGET = 0.5


def picture_stands(session, seconds=60):
    """Until the frame, drawn last, shows at the picture's corners."""
    x, y = (SIZE[0] - PICTURE[0]) // 2, (SIZE[1] - PICTURE[1]) // 2
    corners = [(x, y), (x + PICTURE[0] - 1, y + PICTURE[1] - 1)]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        image = session.screenshot()
        if all(image.row(cy, cx, 1) != b"\0\0\0" for cx, cy in corners):
            return
        time.sleep(0.25)
    raise Failure("the picture did not build up")


def cost(session, seconds, display=None):
    """CPU core-seconds per second of the show and of the servers showing
    it: the show as a Wayland window, or with `display` on XWayland."""
    env = session.env(wayland=display is None, display=display)
    show = session.start([session.programs["corvantis"]], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        picture_stands(session)
        time.sleep(1)  # the screenshots' own work done
        servers = {"sway": session.process.pid}
        if display is not None:
            servers["Xwayland"] = session.xwayland_pid(display)
            if servers["Xwayland"] is None:
                raise Failure("no Xwayland process")
        pids = {"show": show.pid, **servers}
        before = {name: cpu_seconds(pid) for name, pid in pids.items()}
        began = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        used = {name: (cpu_seconds(pid) - before[name]) / elapsed for name, pid in pids.items()}
        if show.poll() is not None:
            raise Failure("the show ended while measured")
    finally:
        stop(show)
    return used


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--show", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    missing = missing_programs()
    if missing:
        print(f"wayland_cost: {', '.join(missing)} not installed; nothing measured")
        return 0
    with Session(size=SIZE, scale=1, xwayland=True, programs=[args.show]) as session:
        display = session.xwayland_display()
        runs = {"Wayland": [], "XWayland": []}
        for _ in range(args.runs):
            runs["Wayland"].append(cost(session, args.seconds))
            runs["XWayland"].append(cost(session, args.seconds, display))
    print(f"The show in headless sway (pixman), {SIZE[0]}x{SIZE[1]} at scale 1, the picture "
          f"standing, full speed: CPU core-s/s, the median of {args.runs} runs each")
    print(f"{'window':>9} {'show':>7} {'Xwayland':>9} {'sway':>7} {'total':>7} {'range':>15}")
    totals = {}
    for name, measured in runs.items():
        sums = [sum(run.values()) for run in measured]
        totals[name] = statistics.median(sums)

        def part(key):
            return statistics.median(run.get(key, 0.0) for run in measured)
        xwayland = f"{part('Xwayland'):9.3f}" if name == "XWayland" else f"{'-':>9}"
        print(f"{name:>9} {part('show'):7.3f} {xwayland} {part('sway'):7.3f} "
              f"{totals[name]:7.3f} {min(sums):7.3f}-{max(sums):.3f}")
    ratio = totals["Wayland"] / totals["XWayland"] if totals["XWayland"] > 0 else float("inf")
    print(f"Wayland/XWayland {ratio:.2f}x (target <= {TARGET}x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

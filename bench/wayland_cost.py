#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the show costs in a Wayland session, end to end, beside the same show
through XWayland, in one run, in each compositor at hand.

    wayland_cost.py --show PATH --picture PATH [--desktops NAMES]
                    [--scale S] [--seconds S] [--runs R]

In one headless session of each compositor (sway with pixman; weston, mutter
and KWin with OpenGL in llvmpipe: tests/e2e/sway_session.py, desktops.py)
on 1920x1080 physical pixels, once the picture has built up and the palette
cycles at full speed: the CPU time (schedstat's nanoseconds) of the show as
a Wayland window and of the compositor, per second; then of the same show
started with DISPLAY alone, so that it takes the X11 window on the
compositor's XWayland, and of Xwayland and the compositor. R runs of each in
turn, the medians compared: sway's ratio against its target, the others'
against 1 (the native window no dearer than XWayland).

Then, from the protocol log of one more native run: the area the show
declares damaged per pass (wl_surface.damage_buffer, in buffer pixels) and
its rectangles, beside the pixels that a pass changes (the two recoloured
attributes' pixels, at the picture's scale), the ratio of the two being
what the compositor copies for nothing.

A measurement, not a test: it prints numbers and their ratio beside the
target, and fails only when something does not run at all.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True  # the tests' modules leave no __pycache__ in the source tree
import desktops  # noqa: E402
from e2e_common import Failure, cpu_seconds, stop  # noqa: E402
from show_pictures import PICTURE_WIDTH, Ring, fit_picture  # noqa: E402
from sway_session import Session, missing_programs  # noqa: E402

SIZE = (1920, 1080)
SWAY_TARGET = 0.5
# The others: the native window no dearer than the X11 one.
GL_TARGET = 1.0
# The build-up takes some 230 refreshes, 4 s at 60 Hz; where the compositor
# gives no screenshot to see the picture stand by, it is given this long,
# and a protocol log this many refreshes.
BUILD_UP_SECONDS = 10
BUILD_UP_FRAMES = 400
LOG_SECONDS = 3

# name: (session class, programs it needs, the scale measured at by default)
DESKTOPS = {
    "sway": (Session, None, 1),
    "weston": (desktops.WestonSession, desktops.WESTON_PROGRAMS, 2),
    "mutter": (desktops.MutterSession, desktops.MUTTER_PROGRAMS, 2),
    "kwin": (desktops.KwinSession, desktops.KWIN_PROGRAMS, 2),
}

CREATE_BUFFER = re.compile(r"-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, "
                           r"\d+, (\d+), (\d+),")
DAMAGE_BUFFER = re.compile(r"-> wl_surface@\d+\.damage_buffer\((\d+), (\d+), (\d+), (\d+)\)")
FRAME_DONE = re.compile(r"wl_callback@\d+\.done\(")
COMMIT = re.compile(r"-> wl_surface@\d+\.commit\(\)")


def picture_stands(session, started, seconds=60):
    """Until the frame, drawn last, shows at the picture's corners, where
    the compositor gives screenshots, and at least as long as the build-up
    takes since `started` (streaks may reach the corners before it ends)."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            image = session.screenshot()
        except NotImplementedError:
            break
        x, y, w, h = fit_picture(image.width, image.height)
        if all(image.row(cy, cx, 1) != b"\0\0\0" for cx, cy in ((x, y), (x + w - 1, y + h - 1))):
            break
        if time.monotonic() > deadline:
            raise Failure("the picture did not build up")
        time.sleep(0.25)
    time.sleep(max(0.0, started + BUILD_UP_SECONDS - time.monotonic()))


def start_show(session, display=None, stderr=subprocess.DEVNULL, **env):
    return session.start([session.programs["corvantis"]],
                         env=session.env(wayland=display is None, display=display, **env),
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)


def cost(session, name, seconds, display=None):
    """CPU core-seconds per second of the show and of the servers showing
    it: the show as a Wayland window, or with `display` on XWayland."""
    started = time.monotonic()
    show = start_show(session, display)
    try:
        picture_stands(session, started)
        time.sleep(1)  # the screenshots' own work done
        servers = {name: session.process.pid}
        if display is not None:
            servers["Xwayland"] = session.xwayland_pid(display)
            if servers["Xwayland"] is None:
                raise Failure("no Xwayland process")
        pids = {"show": show.pid, **servers}
        before = {part: cpu_seconds(pid) for part, pid in pids.items()}
        began = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        used = {part: (cpu_seconds(pid) - before[part]) / elapsed for part, pid in pids.items()}
        if show.poll() is not None:
            raise Failure("the show ended while measured")
    finally:
        stop(show)
    return {"show": used["show"], "Xwayland": used.get("Xwayland", 0.0),
            "compositor": used[name]}


def changed_per_pass(ring, factor):
    """The buffer pixels a pass changes, on average over the ring: those of
    the attributes whose colour differs between two steps."""
    counts = [0] * 16
    for pixel in ring.pixels:
        counts[pixel & 15] += 1
    changed = []
    for state in range(10):
        before, after = ring.palettes[state], ring.palettes[(state + 1) % 10]
        changed.append(sum(counts[a] for a in range(16)
                           if before[a * 3:a * 3 + 3] != after[a * 3:a * 3 + 3]))
    return statistics.mean(changed) * factor * factor


def read_log(path):
    with open(path, "rb") as log:
        return log.read().decode("latin-1")


def damage(session, ring):
    """From the protocol log of a native run once the picture stands: the
    median area and number of rectangles damaged per commit, the pixels a
    pass changes, and the buffer's size."""
    log_path = os.path.join(session.folder, f"damage-{time.monotonic_ns()}.log")
    with open(log_path, "w") as log:
        started = time.monotonic()
        show = start_show(session, WAYLAND_DEBUG="client", stderr=log)
        try:
            picture_stands(session, started)
            # The build-up over in the log too: its refreshes counted.
            while len(FRAME_DONE.findall(read_log(log_path))) < BUILD_UP_FRAMES:
                if show.poll() is not None:
                    raise Failure("the show ended")
                time.sleep(0.25)
            standing = os.path.getsize(log_path)
            time.sleep(LOG_SECONDS)
        finally:
            stop(show)
    text = read_log(log_path)
    sizes = CREATE_BUFFER.findall(text)
    if not sizes:
        raise Failure("the show made no buffer")
    width, height = map(int, sizes[-1])
    areas, counts, since = [], [], text.find("\n", standing)
    for commit in COMMIT.finditer(text, since):
        rects = [tuple(map(int, m.groups())) for m in DAMAGE_BUFFER.finditer(text, since,
                                                                              commit.start())]
        since = commit.end()
        if rects:
            areas.append(sum(w * h for _, _, w, h in rects))
            counts.append(len(rects))
    if not areas:
        raise Failure("no damage once the picture stands")
    factor = fit_picture(width, height)[2] // PICTURE_WIDTH
    changed = changed_per_pass(ring, factor) if factor else float("nan")
    return {"area": statistics.median(areas), "rects": statistics.median(counts),
            "changed": changed, "size": (width, height), "factor": factor}


def measure(name, scale, args, ring):
    session_class, programs, _ = DESKTOPS[name]
    missing = missing_programs() if programs is None else desktops.missing(programs)
    if missing:
        print(f"{name}: {', '.join(missing)} not installed; nothing measured")
        return None
    with session_class(size=SIZE, scale=scale, xwayland=True, programs=[args.show]) as session:
        display = session.xwayland_display()
        runs = {"Wayland": [], "XWayland": []}
        for _ in range(args.runs):
            runs["Wayland"].append(cost(session, name, args.seconds))
            runs["XWayland"].append(cost(session, name, args.seconds, display))
        damaged = damage(session, ring)
    return runs, damaged


def report(name, scale, runs, damaged, runs_count):
    print(f"\nThe show in headless {name}, {SIZE[0]}x{SIZE[1]} at scale {scale}, the picture "
          f"standing, full speed: CPU core-s/s, the median of {runs_count} runs each")
    print(f"{'window':>9} {'show':>7} {'Xwayland':>9} {name:>10} {'total':>7} {'range':>15}")
    totals = {}
    for window, measured in runs.items():
        sums = [sum(run.values()) for run in measured]
        totals[window] = statistics.median(sums)

        def part(key):
            return statistics.median(run[key] for run in measured)
        xwayland = f"{part('Xwayland'):9.3f}" if window == "XWayland" else f"{'-':>9}"
        print(f"{window:>9} {part('show'):7.3f} {xwayland} {part('compositor'):10.3f} "
              f"{totals[window]:7.3f} {min(sums):7.3f}-{max(sums):.3f}")
    ratio = totals["Wayland"] / totals["XWayland"] if totals["XWayland"] > 0 else float("inf")
    target = SWAY_TARGET if name == "sway" else GL_TARGET
    print(f"Wayland/XWayland {ratio:.2f}x (target <= {target}x)")
    width, height = damaged["size"]
    print(f"Damage per pass in the {width}x{height} buffer (picture at {damaged['factor']}x): "
          f"{damaged['area']:.0f} pixels in {damaged['rects']:.0f} rectangles "
          f"({100 * damaged['area'] / (width * height):.1f} % of the buffer), against "
          f"{damaged['changed']:.0f} pixels changed: {damaged['area'] / damaged['changed']:.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture", required=True, help="corvantis_window_picture, for the "
                        "pixels a pass changes")
    parser.add_argument("--desktops", default=",".join(DESKTOPS),
                        help=f"of {', '.join(DESKTOPS)}")
    parser.add_argument("--scale", type=float, help="for every compositor, instead of "
                        + ", ".join(f"{n} {d[2]}" for n, d in DESKTOPS.items()))
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    ring = Ring(args.picture)
    for name in args.desktops.split(","):
        if name not in DESKTOPS:
            parser.error(f"no desktop {name}")
        scale = args.scale if args.scale is not None else DESKTOPS[name][2]
        if name == "weston" or scale == int(scale):
            scale = int(scale)
        measured = measure(name, scale, args, ring)
        if measured is not None:
            report(name, scale, *measured, args.runs)
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show in foot, a Wayland terminal with sixel graphics, under headless
sway, at the sizes where the picture is scaled down to fill the window's
height, as tiled windows and 80x24 terminals have it.

    foot_e2e.py CASE --show PATH --picture PATH

Each case opens foot at its size in cells (a floating window of that size)
in a sway session of its own (tests/e2e/sway_session.py), runs the real
binary in it as a user's shell would, and takes screenshots with grim until
the picture stands. Then the text area holds, pixel for pixel, a step of
the palette ring scaled as the show scales it into a sixel image (its
colours to the percent a sixel image tells them in), from the top row,
centred, black everywhere else: no shear, no colour fringes, no strip. Q
ends the show with status 0 and nothing it started is left. Where foot,
sway, grim or wtype are missing the cases skip (exit status 77).
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import time

from e2e_common import SKIP, case_parser, check, read_file, run_case, wait_for
from show_pictures import Ring, black_box, check_terminal_picture, settled
from show_process import check_nothing_left, marked
from sway_session import Session, missing_programs

CASE_SECONDS = 100
# The picture builds up in about 4 s; room for a busy machine.
PICTURE_SECONDS = 60
# A sixel image tells its colours in percent: a component comes back
# within 1 of its 8 bits where the terminal rounds, 2 where it truncates.
SIXEL_TOLERANCE = 3

# Cells across and down.
SIZES = {"80x24": (80, 24), "110x28": (110, 28), "40x12": (40, 12)}


def foot_rect(session):
    """Where foot's window is on the output, once it is mapped."""
    def find():
        tree = json.loads(session.swaymsg("-t", "get_tree").stdout)
        found = []

        def walk(node):
            if node.get("app_id") == "foot" and node.get("visible"):
                found.append(node["rect"])
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found[0] if found else None
    rect = wait_for(find, 30, "foot's window")
    return rect["x"], rect["y"], rect["width"], rect["height"]


def case_size(args, columns, rows):
    ring = Ring(args.picture)
    with Session(programs=[args.show]) as session:
        session.command_ok('for_window [app_id="foot"] floating enable')
        status = os.path.join(session.home, "status")
        env, mark = marked({})
        script = os.path.join(session.folder, "shell.sh")
        # Without WAYLAND_DISPLAY the show takes the terminal, not a window.
        with open(script, "w") as out:
            assignments = shlex.join(f"{name}={value}" for name, value in env.items())
            show = shlex.quote(session.programs[os.path.basename(args.show)])
            out.write(f"env -u WAYLAND_DISPLAY -u DISPLAY {assignments} {show}\n"
                      f"echo $? > {shlex.quote(status)}\n"
                      "exec sleep 120\n")
        os.chmod(script, 0o644)
        config = os.path.join(session.folder, "foot.ini")
        with open(config, "w") as out:
            out.write("[cursor]\nblink=no\n")
        os.chmod(config, 0o644)
        foot_log = os.path.join(session.folder, "foot.log")
        with open(foot_log, "wb") as log:
            foot = session.start(["foot", "--config", config, "--window-size-chars",
                                  f"{columns}x{rows}", "sh", script],
                                 stdout=subprocess.DEVNULL, stderr=log)
        try:
            rect = foot_rect(session)
        except BaseException:
            # What foot said is all there is to tell why it showed no window.
            print(f"foot {'ended with ' + str(foot.poll()) if foot.poll() is not None else 'runs'};"
                  f" it said: {read_file(foot_log)[-2000:]!r}")
            raise
        what = f"foot at {columns}x{rows}"

        def stands():
            image = session.screenshot()
            return check_terminal_picture(image, black_box(image, rect), columns, ring,
                                          SIXEL_TOLERANCE, what)
        started = time.monotonic()
        step = settled(stands, PICTURE_SECONDS, interval=0.2)
        print(f"{what}: ring step {step} exactly, {time.monotonic() - started:.1f} s after "
              "the window opened")
        session.type("q")
        ended = wait_for(lambda: read_file(status), 20, "the show to end after Q").strip()
        check(ended == "0", f"{what}: exit status {ended} after Q")
        check_nothing_left(mark, what)


CASES = {name: (lambda args, size=size: case_size(args, *size)) for name, size in SIZES.items()}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()
    missing = missing_programs() + [name for name in ("foot",) if shutil.which(name) is None]
    if missing:
        print(f"SKIP {args.case}: {', '.join(missing)} not installed")
        return SKIP
    args.show = os.path.abspath(args.show)
    args.picture = os.path.abspath(args.picture)
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

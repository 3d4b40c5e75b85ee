#!/usr/bin/env python3
"""The show in a window of a real Wayland compositor (sway, headless), as a
user meets it.

    wayland_e2e.py CASE --show PATH --picture PATH

Each case starts its own sway session (tests/e2e/sway_session.py) as an
ordinary user, runs the real binary in it and drives it with wtype and
swaymsg; screenshots come from grim at the output's physical pixels and are
compared with the finished picture at a step of its palette ring, pixel for
pixel, black around it included. Where sway, grim or wtype are missing the
cases skip (exit status 77) and say so.
"""

import os
import re
import signal
import subprocess
import sys
import time

from e2e_common import SKIP, Failure, case_parser, check, cpu_seconds, run_case, wait_exit
from show_pictures import Ring, fit_picture
from sway_session import Session, missing_programs

CASE_SECONDS = 100


# ---- The show in the session ---------------------------------------------------------

class Show:
    """The show started in `session` directly, with the session's
    environment and `env` added; its standard error (the protocol log, with
    `debug`) goes to a file."""

    def __init__(self, session, debug=False, env=None, wayland=True, display=None):
        self.session = session
        self.log_path = os.path.join(session.folder, f"show-{time.monotonic_ns()}.log")
        self.log = open(self.log_path, "w")
        extra = dict(env or {})
        if debug:
            extra["WAYLAND_DEBUG"] = "client"
        self.process = session.start([session.programs["corvantis"]],
                                     env=session.env(wayland=wayland, display=display, **extra),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.log)

    def alive(self):
        return self.process.poll() is None

    def ended(self, seconds, what):
        status = wait_exit(self.process, seconds, what)
        self.log.close()
        return status

    def log_size(self):
        self.log.flush()
        return os.path.getsize(self.log_path)

    def log_since(self, offset):
        with open(self.log_path, "rb") as log:
            log.seek(offset)
            return log.read().decode(errors="replace")


def exact_picture(session, ring, what, seconds=30):
    """Screenshots until one shows the finished picture exactly, at one step
    of its ring, letterbox and all (a screenshot is always one whole frame
    of the compositor's). The step."""
    deadline = time.monotonic() + seconds
    while True:
        image = session.screenshot()
        state = ring.matching_state(image)
        if state is not None:
            return image, state
        if time.monotonic() > deadline:
            wrong, first = ring.differences(image, 0)
            raise Failure(f"{what}: no step of the ring on the screen within {seconds} s "
                          f"({image.width}x{image.height}; {wrong} rows differ from step 0, "
                          f"first at {first})")
        time.sleep(0.2)


def check_covers(image, expected, what):
    x, y, w, h = fit_picture(image.width, image.height)
    check((w, h) == expected, f"{what}: the picture covers {w}x{h} physical pixels, "
          f"not {expected[0]}x{expected[1]}")


def wait_gone(session, seconds=10):
    deadline = time.monotonic() + seconds
    while session.windows():
        check(time.monotonic() < deadline, "the show's window is still there")
        time.sleep(0.1)


def skip_without_sway():
    missing = missing_programs()
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/install-deps test installs "
              "them); the Wayland window is not tested")
        return True
    return False


# ---- The cases --------------------------------------------------------------------------

def case_from_the_session(args):
    """Started by the session (sway's exec, DISPLAY and WAYLAND_DISPLAY both
    set, XWayland running): an xdg_shell window, full screen, at 1280x960
    physical pixels on 1920x1080 at scale 1.5; q ends it with 0."""
    ring = Ring(args.picture)
    with Session(scale=1.5, xwayland=True, programs=[args.show]) as session:
        display = session.xwayland_display()
        folder = session.home
        script = os.path.join(session.bin, "from-session")
        with open(script, "w") as out:
            out.write(f"#!/bin/sh\nenv > {folder}/env\n{session.programs['corvantis']}\n"
                      f"echo $? > {folder}/status.new && mv {folder}/status.new {folder}/status\n")
        os.chmod(script, 0o755)
        session.command_ok("exec", script)
        shell, fullscreen, _ = session.window()
        with open(os.path.join(folder, "env")) as env:
            names = {line.split("=", 1)[0] for line in env}
        check({"DISPLAY", "WAYLAND_DISPLAY"} <= names,
              f"the session did not give both DISPLAY and WAYLAND_DISPLAY: {sorted(names)}")
        check(display, "no XWayland display")
        check(shell == "xdg_shell", f"the show's window is {shell}, not xdg_shell")
        check(fullscreen == 1, f"the show's window is not full screen ({fullscreen})")
        image, _ = exact_picture(session, ring, "from the session")
        check_covers(image, (1280, 960), "1920x1080 at scale 1.5")
        session.type("q")
        status_path = os.path.join(folder, "status")
        deadline = time.monotonic() + 10
        while not os.path.exists(status_path):
            check(time.monotonic() < deadline, "the show did not end after q")
            time.sleep(0.1)
        with open(status_path) as status:
            check(status.read().strip() == "0", "q: the exit status is not 0")
        wait_gone(session)


PHYSICAL = [((1920, 1080), 1.5, (1280, 960)),
            ((2560, 1440), 1.25, (1920, 1440)),
            ((3840, 2160), 2, (2560, 1920))]


def case_physical_pixels(args):
    """At each scale the picture covers the largest whole multiple of
    640x480 that fits the output's physical pixels, exact."""
    ring = Ring(args.picture)
    for size, scale, covers in PHYSICAL:
        what = f"{size[0]}x{size[1]} at scale {scale}"
        with Session(size=size, scale=scale, programs=[args.show]) as session:
            show = Show(session)
            image, _ = exact_picture(session, ring, what)
            check((image.width, image.height) == size, f"{what}: grim gave "
                  f"{image.width}x{image.height}")
            check_covers(image, covers, what)
            check(show.alive(), f"{what}: the show ended")


def case_scale_change(args):
    """The output's scale and resolution changed while the show runs: the
    picture follows at each, exact."""
    ring = Ring(args.picture)
    steps = [("scale", "2", (1920, 1080), (1280, 960)),
             ("scale", "1", (1920, 1080), (1280, 960)),
             ("resolution 2560x1440 scale", "1.25", (2560, 1440), (1920, 1440)),
             ("resolution 3840x2160 scale", "2", (3840, 2160), (2560, 1920)),
             ("resolution 1920x1080 scale", "1.5", (1920, 1080), (1280, 960))]
    with Session(scale=1.5, programs=[args.show]) as session:
        show = Show(session)
        exact_picture(session, ring, "at the start")
        for setting, value, size, covers in steps:
            what = f"after output {setting} {value}"
            session.command_ok("output", "HEADLESS-1", *setting.split(), value)
            deadline = time.monotonic() + 20
            while True:
                image, _ = exact_picture(session, ring, what)
                if (image.width, image.height) == size and \
                        fit_picture(*size)[2:] == covers:
                    break
                check(time.monotonic() < deadline, f"{what}: the screen is "
                      f"{image.width}x{image.height}")
            check_covers(image, covers, what)
            check(show.alive(), f"{what}: the show ended")


def case_keys(args):
    """Keys that must not end the show (interrupts, Alt and function keys)
    do not; q does, with 0."""
    with Session(programs=[args.show]) as session:
        show = Show(session)
        session.window()
        time.sleep(1)
        for keys in (["-M", "ctrl", "c", "-m", "ctrl"], ["-M", "ctrl", "q", "-m", "ctrl"],
                     ["-M", "alt", "q", "-m", "alt"], ["-k", "F2"],
                     ["-M", "alt", "-k", "F4", "-m", "alt"],
                     ["-M", "shift", "-k", "F10", "-m", "shift"],
                     ["-M", "ctrl", "-k", "Pause", "-m", "ctrl"]):
            session.type(*keys)
        time.sleep(1)
        check(show.alive(), "a key other than Q ended the show")
        session.type("q")
        status = show.ended(10, "after q")
        check(status == 0, f"q: exit status {status}")
        wait_gone(session)


def case_compositor_close(args):
    with Session(programs=[args.show]) as session:
        show = Show(session)
        session.window()
        time.sleep(1)
        check(show.alive(), "the show ended right after opening its window")
        session.command_ok("[app_id=corvantis]", "kill")
        status = show.ended(10, "after the compositor closed the window")
        check(status == 0, f"closing the window: exit status {status}")
        wait_gone(session)


def case_end_signal(args, number):
    """SIGINT is ignored; SIGTERM and SIGHUP end the show with 128 + the
    signal, the window gone."""
    name = signal.Signals(number).name
    with Session(programs=[args.show]) as session:
        show = Show(session)
        session.window()
        time.sleep(1)
        show.process.send_signal(signal.SIGINT)
        time.sleep(0.5)
        check(show.alive(), "SIGINT ended the show")
        show.process.send_signal(number)
        status = show.ended(10, f"after {name}")
        check(status == 128 + number, f"{name}: exit status {status}")
        wait_gone(session)


def case_alt_enter(args):
    """Alt+Enter makes the full-screen window a window and back; the picture
    is exact again in full screen."""
    ring = Ring(args.picture)
    with Session(scale=1.5, programs=[args.show]) as session:
        show = Show(session)
        exact_picture(session, ring, "full screen")
        for expected in (0, 1):
            session.type("-M", "alt", "-k", "Return", "-m", "alt")
            deadline = time.monotonic() + 10
            while session.window()[1] != expected:
                check(time.monotonic() < deadline,
                      f"Alt+Enter: full screen mode {session.window()[1]}, not {expected}")
                time.sleep(0.1)
        image, _ = exact_picture(session, ring, "full screen again")
        check_covers(image, (1280, 960), "full screen again")
        check(show.alive(), "Alt+Enter ended the show")


FRAME_EVENT = re.compile(r"(-> wl_surface@\d+\.attach\(wl_buffer|wl_callback@\d+\.done\(|"
                         r"-> wl_surface@\d+\.commit\(\))")


def pass_lengths(log):
    """From the protocol log: the frame callbacks between one attached
    buffer and the next, for each pass after the first in the log."""
    lengths, frames, seen = [], 0, False
    for match in FRAME_EVENT.finditer(log):
        event = match.group(1)
        if "attach" in event:
            if seen:
                lengths.append(frames)
            seen, frames = True, 0
        elif "done" in event:
            frames += 1
    return lengths


def check_pace(show, per_pass, what):
    time.sleep(1)
    offset = show.log_size()
    time.sleep(1.5)
    lengths = pass_lengths(show.log_since(offset))
    check(len(lengths) >= 60 / per_pass, f"{what}: only {len(lengths)} passes in 1.5 s")
    check(set(lengths) == {per_pass},
          f"{what}: passes of {sorted(set(lengths))} refreshes, not {per_pass} each")


def case_pace(args):
    """As in the X11 window: one pass per display refresh (one frame
    callback) at full speed, each S one refresh more, each F one less, down
    to one."""
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        time.sleep(6)  # the build-up
        check_pace(show, 1, "at full speed")
        session.type("sss")
        check_pace(show, 4, "after S, S, S")
        session.type("F")
        check_pace(show, 3, "after S, S, S, F")
        session.type("ffff")
        check_pace(show, 1, "after F down to full speed")
        check(show.alive(), "the show ended")


def commit_times(log):
    """The times of the commits in the protocol log, in milliseconds."""
    return [float(t) for t in re.findall(r"\[\s*([\d.]+)\]\s+-> wl_surface@\d+\.commit\(\)",
                                         log)]


def case_hidden_surface(args):
    """On a workspace not shown, the window gets no frame callbacks: the show
    commits nothing and costs no CPU, and shown again it goes on at one
    commit per refresh, not in a burst."""
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        time.sleep(6)
        session.command_ok("workspace", "2")
        time.sleep(0.5)
        offset = show.log_size()
        used = cpu_seconds(show.process.pid)
        time.sleep(2)
        used = cpu_seconds(show.process.pid) - used
        hidden = len(commit_times(show.log_since(offset)))
        check(hidden == 0, f"hidden: {hidden} commits in 2 s")
        check(used < 0.005, f"hidden: the show used {used * 1000:.1f} ms of CPU in 2 s")
        offset = show.log_size()
        session.command_ok("workspace", "1")
        time.sleep(2)
        shown = show.log_since(offset)
        times = commit_times(shown)
        frames = len(re.findall(r"wl_callback@\d+\.done\(", shown))
        check(len(times) >= 60, f"shown again: only {len(times)} commits in 2 s")
        # One commit per frame callback: the one waiting when the window was
        # hidden, then one a refresh, never more to catch up.
        check(len(times) <= frames + 1, f"shown again: {len(times)} commits for {frames} frames")
        check(show.alive(), "the show ended")


def case_x11_otherwise(args):
    """A WAYLAND_DISPLAY that no compositor answers leaves the X11 window
    (here on sway's XWayland); XSCREENSAVER_WINDOW keeps the X11 path even
    where the compositor answers."""
    with Session(xwayland=True, programs=[args.show]) as session:
        display = session.xwayland_display()
        for what, env in (("no compositor", {"WAYLAND_DISPLAY": "no-such-socket"}),
                          ("XSCREENSAVER_WINDOW set", {"XSCREENSAVER_WINDOW": "none"})):
            show = Show(session, env=env, display=display)
            shell, _, _ = session.window()
            check(shell == "xwayland", f"{what}: the show's window is {shell}, not X11's")
            show.process.send_signal(signal.SIGTERM)
            status = show.ended(10, f"{what}: after SIGTERM")
            check(status == 128 + signal.SIGTERM, f"{what}: exit status {status}")
            wait_gone(session)


CASES = {
    "from_the_session": case_from_the_session,
    "physical_pixels": case_physical_pixels,
    "scale_change": case_scale_change,
    "keys": case_keys,
    "compositor_close": case_compositor_close,
    "sigterm": lambda args: case_end_signal(args, signal.SIGTERM),
    "sighup": lambda args: case_end_signal(args, signal.SIGHUP),
    "alt_enter": case_alt_enter,
    "pace": case_pace,
    "hidden_surface": case_hidden_surface,
    "x11_otherwise": case_x11_otherwise,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()
    if skip_without_sway():
        return SKIP
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

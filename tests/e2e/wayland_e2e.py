#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show in a window of a real Wayland compositor (sway, headless), as a
user meets it.

    wayland_e2e.py CASE --show PATH --picture PATH

Each case starts its own sway session (tests/e2e/sway_session.py) as an
ordinary user, runs the real binary in it and drives it with wtype and
swaymsg; screenshots come from grim at the output's physical pixels and are
compared with the finished picture at a step of its palette ring, pixel for
pixel, black around it included. Where sway, grim or wtype are missing the
cases skip (exit status 77) and say so.

Other cases run the show in the compositors of other desktops, headless
(tests/e2e/desktops.py): mutter at whole scales in its physical layout and
at fractional ones in its logical layout, KWin, weston; they check the
buffers and the viewport in the show's protocol log, and the picture in
screenshots where the compositor gives them (weston). Another runs it in
cage (headless), a compositor without wp_viewporter, where it draws natively
at a whole buffer scale. Each skips where its compositor is missing.
"""

import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

import desktops
from e2e_common import (SKIP, Failure, case_parser, check, cpu_seconds, run_case, wait_exit,
                        wait_for)
from show_pictures import Ring, fit_picture
from sway_session import START_SECONDS, Session, missing_programs

CASE_SECONDS = 100
# Bounds on waits for what a case looks for: each wait ends as soon as it is
# seen, so that the bound is room for a busy machine, never the time taken.
EVENT_SECONDS = 30
# The picture builds up in some 230 refreshes: 4 s at 60 Hz.
BUILD_UP_SECONDS = 60
# The refreshes that stand for "a while" where a case gives the show a chance
# to end when it must not: a second's worth at 60 Hz.
WHILE_FRAMES = 60

FRAME_DONE = re.compile(r"wl_callback@\d+\.done\(")
OUTPUT_MODE = re.compile(r"wl_output@\d+\.mode\((\d+), \d+, \d+, (\d+)\)")
KEY_PRESS = re.compile(r"wl_keyboard@\d+\.key\(\d+, \d+, \d+, 1\)")
CREATE_BUFFER = re.compile(r"-> wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@(\d+), "
                           r"\d+, (\d+), (\d+),")
ATTACH = re.compile(r"-> wl_surface@\d+\.attach\(wl_buffer@(\d+),")
COMMIT = re.compile(r"-> wl_surface@\d+\.commit\(\)")
SET_DESTINATION = re.compile(r"-> wp_viewport@\d+\.set_destination\((\d+), (\d+)\)")
DAMAGE_BUFFER = re.compile(r"-> wl_surface@\d+\.damage_buffer\((\d+), (\d+), (\d+), (\d+)\)")
SEAT_CAPABILITIES = re.compile(r"wl_seat@\d+\.capabilities\((\d+)\)")
KEYBOARD_CAPABILITY = 2
# The times a key is typed where it never reaches the show.
KEY_TRIES = 3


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
        """The log from byte `offset` on, a character for each byte, so that
        a place in the text is `offset` plus its index (the protocol log is
        ASCII)."""
        with open(self.log_path, "rb") as log:
            log.seek(offset)
            return log.read().decode("latin-1")

    def wait_log(self, offset, seen, what, seconds=EVENT_SECONDS):
        """Reads the log from `offset` until `seen(text)` gives something
        true, and gives that; the show must go on meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            value = seen(self.log_since(offset))
            if value:
                return value
            check(self.alive(), f"{what}: the show ended first, with {self.process.returncode}")
            check(time.monotonic() < deadline,
                  f"{what}: not in the show's protocol log within {seconds} s")
            time.sleep(0.05)

    def wait_frames(self, offset, count, what):
        """Until the log from `offset` shows `count` frame callbacks: the show
        went on for that many refreshes. Where the log then was."""
        def seen(text):
            done = [m.end() for m in FRAME_DONE.finditer(text)]
            return offset + done[count - 1] if len(done) >= count else None
        return self.wait_log(offset, seen, f"{what}: {count} frame callbacks")

    def refresh_ms(self):
        """The refresh period of the output, from the mode the compositor told
        the show, in milliseconds."""
        if not hasattr(self, "_refresh_ms"):
            modes = [m for m in OUTPUT_MODE.finditer(self.log_since(0)) if int(m.group(1)) & 1]
            check(modes, "the protocol log tells no current mode of the output")
            self._refresh_ms = 1e6 / int(modes[-1].group(2))
        return self._refresh_ms


def first_committed_buffer(text):
    """From a protocol log: the size of the first buffer the show attached
    and committed, once that commit is in `text`; None before. A buffer's id
    is used again once it is gone, so that its size is the one it was last
    made with before the attach."""
    attach = ATTACH.search(text)
    if attach is None or COMMIT.search(text, attach.end()) is None:
        return None
    sizes = {}
    for made in CREATE_BUFFER.finditer(text, 0, attach.start()):
        sizes[made.group(1)] = (int(made.group(2)), int(made.group(3)))
    check(attach.group(1) in sizes, f"the first buffer attached, wl_buffer@{attach.group(1)}, "
          "was not made before")
    return sizes[attach.group(1)]


def check_first_buffer(show, size, what):
    """The first buffer the show committed is the full-screen one, `size`
    physical pixels: no windowed buffer or one at another scale first."""
    first = show.wait_log(0, first_committed_buffer, f"{what}: the first commit of a buffer")
    check(first == size, f"{what}: the first buffer committed is {first[0]}x{first[1]}, not "
          f"the full screen's {size[0]}x{size[1]}")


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


def wait_gone(session, seconds=EVENT_SECONDS):
    deadline = time.monotonic() + seconds
    while session.windows():
        check(time.monotonic() < deadline, f"the show's window is still there after {seconds} s")
        time.sleep(0.1)


def keyboard_gone(text):
    """Where in `text` (a protocol log) the seat first says it has no
    keyboard: wtype's virtual keyboard is the session's only one, and it goes
    when wtype ends, after its keys."""
    for match in SEAT_CAPABILITIES.finditer(text):
        if not int(match.group(1)) & KEYBOARD_CAPABILITY:
            return match.end()
    return None


def type_key(session, show, *arguments):
    """wtype with `arguments`, which press one key other than the modifiers,
    until the show's protocol log has all of it: the seat's keyboard goes
    with wtype, after the keys. Where the log shows no key at all, sway
    dropped it (sway 1.7 does, now and then, right after a new keymap,
    though wtype waits a moment) and it is typed again: the show never had
    it. Where in the log the keys end, a place to look on from."""
    for _ in range(KEY_TRIES):
        offset = show.log_size()
        session.type(*arguments)
        end = show.wait_log(offset, keyboard_gone, f"wtype {' '.join(arguments)}")
        presses = len(KEY_PRESS.findall(show.log_since(offset)[:end]))
        check(presses <= 1, f"wtype {' '.join(arguments)}: the show got {presses} keys, not one")
        if presses == 1:
            return offset + end
    raise Failure(f"wtype {' '.join(arguments)}: no key reached the show in {KEY_TRIES} tries")


def type_ending_key(session, show, *arguments):
    """wtype with `arguments`, a key that ends the show, typed again where
    the show's log shows that it never had it (as in type_key). Once the key
    reached the show or the show ended."""
    what = f"wtype {' '.join(arguments)}"
    for _ in range(KEY_TRIES):
        offset = show.log_size()
        session.type(*arguments)

        def outcome():
            if not show.alive():
                return "ended"
            text = show.log_since(offset)
            end = keyboard_gone(text)
            if end is None:
                return None
            return "had" if KEY_PRESS.search(text, 0, end) else "dropped"
        if wait_for(outcome, EVENT_SECONDS, f"{what} to reach the show", 0.05) != "dropped":
            return
    raise Failure(f"{what}: no key reached the show in {KEY_TRIES} tries")


def type_keys(session, show, text):
    """Each of the letters in `text` typed as in type_key, one wtype each;
    where in the log the last ends."""
    for letter in text:
        end = type_key(session, show, letter)
    return end


def picture_stands(session, show, ring, what):
    """Until a screenshot shows the finished picture, exact: the build-up is
    over and the palette cycles, taking a key a pass. Where the show's log
    then was: any pass that begins after it is the cycling loop's."""
    exact_picture(session, ring, f"{what}: the build-up", BUILD_UP_SECONDS)
    return show.log_size()


def skip_without_sway():
    missing = missing_programs()
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/install-deps test installs "
              "them); the Wayland window is not tested")
        return True
    return False


# ---- cage ------------------------------------------------------------------------------

CAGE_PROGRAMS = ("cage", "setpriv")
# wlroots' headless output, which cage takes as it comes.
CAGE_OUTPUT = (1280, 720)
GLOBAL = re.compile(r'wl_registry@\d+\.global\(\d+, "(\w+)", \d+\)')


class CageSession(Session):
    """cage, a kiosk compositor without wp_viewporter, headless (wlroots'
    headless backend, no input devices), running the show as its one
    program with DISPLAY unset and its protocol log on; as an ordinary
    user, as the sway session is. cage's log is the show's: the show's
    standard error is cage's. cage does not pass on its program's exit
    status, so a shell between them writes it to a file; it also unsets the
    DISPLAY of cage's Xwayland unless `display` says to keep it."""

    def __init__(self, display=False, **options):
        super().__init__(**options)
        self.display = display

    def __enter__(self):
        self._prepare()
        env = self.base_env()
        env.update(self.sanitizer_env())
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
                   WAYLAND_DEBUG="client")
        self.log_path = os.path.join(self.folder, "cage.log")
        self.log = open(self.log_path, "w")
        self.status_path = os.path.join(self.home, "status")
        script = ('' if self.display else 'unset DISPLAY; ') + '"$0"; echo $? >"$1"'
        self.process = self.start(["cage", "--", "sh", "-c", script,
                                   self.programs["corvantis"], self.status_path], env=env,
                                  stdin=subprocess.DEVNULL, stdout=self.log,
                                  stderr=subprocess.STDOUT, session=False)
        return self

    def show_pid(self):
        """The show's process id, once cage's shell started it."""
        def child(pid):
            check(self.process.poll() is None, "cage ended before it started the show")
            try:
                with open(f"/proc/{pid}/task/{pid}/children") as children:
                    pids = children.read().split()
            except FileNotFoundError:
                return None
            return int(pids[0]) if pids else None
        shell = wait_for(lambda: child(self.process.pid), START_SECONDS, "cage's shell")
        return wait_for(lambda: child(shell), START_SECONDS, "the show started by cage")

    def show_status(self, seconds, what):
        """The show's exit status, once cage has ended."""
        wait_exit(self.process, seconds, what)
        with open(self.status_path) as status:
            return int(status.read())


class CageShow(Show):
    """The show as cage runs it: the log is cage's, the show a child of
    cage's."""

    def __init__(self, session):
        self.session = session
        self.log_path = session.log_path
        self.log = session.log
        self.process = session.process
        self.pid = session.show_pid()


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
        deadline = time.monotonic() + EVENT_SECONDS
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
    640x480 that fits the output's physical pixels, exact, and the first
    buffer the show commits is already the full screen's."""
    ring = Ring(args.picture)
    for size, scale, covers in PHYSICAL:
        what = f"{size[0]}x{size[1]} at scale {scale}"
        with Session(size=size, scale=scale, programs=[args.show]) as session:
            show = Show(session, debug=True)
            check_on_output(show, size, scale, what)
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
            deadline = time.monotonic() + EVENT_SECONDS
            while True:
                image, _ = exact_picture(session, ring, what)
                if (image.width, image.height) == size and \
                        fit_picture(*size)[2:] == covers:
                    break
                check(time.monotonic() < deadline, f"{what}: the screen is "
                      f"{image.width}x{image.height}")
            check_covers(image, covers, what)
            check(show.alive(), f"{what}: the show ended")


def case_moved_output(args):
    """Moved, full screen, from 1920x1080 at scale 1 to 2560x1440 at scale 2:
    the configure comes before the enter of the new output, and every buffer
    the show makes from the move on is already at the new output's physical
    pixels, none at the old scale."""
    with Session(programs=[args.show]) as session:
        session.command_ok("create_output")
        session.command_ok("output", "HEADLESS-2", "resolution", "2560x1440", "scale", "2")
        session.command_ok("focus", "output", "HEADLESS-1")
        show = Show(session, debug=True)
        check_first_buffer(show, (1920, 1080), "on HEADLESS-1")
        show.wait_frames(0, WHILE_FRAMES // 2, "on HEADLESS-1")
        moved = show.log_size()
        session.command_ok("[app_id=corvantis]", "move", "container", "to", "output",
                           "HEADLESS-2")
        # On the new output: frame callbacks after its enter.
        entered = show.wait_log(moved, lambda text: (m := re.search(
            r"wl_surface@\d+\.enter\(", text)) and moved + m.end(), "the enter of HEADLESS-2")
        show.wait_frames(entered, 2, "on HEADLESS-2")
        made = [(int(m.group(2)), int(m.group(3)))
                for m in CREATE_BUFFER.finditer(show.log_since(moved))]
        check(made and set(made) == {(2560, 1440)},
              f"after the move: buffers made at {made}, not only 2560x1440")
        check(show.alive(), "the move ended the show")


def last_committed_buffer(text):
    """From a protocol log: the size of the last buffer the show attached
    and committed (as in first_committed_buffer), and the viewport's
    destination as it then stood: None where the show set none."""
    attaches = [m for m in ATTACH.finditer(text) if COMMIT.search(text, m.end())]
    check(attaches, "no buffer attached and committed")
    attach = attaches[-1]
    sizes = {}
    for made in CREATE_BUFFER.finditer(text, 0, attach.start()):
        sizes[made.group(1)] = (int(made.group(2)), int(made.group(3)))
    destinations = SET_DESTINATION.findall(text, 0, attach.start())
    destination = tuple(map(int, destinations[-1])) if destinations else None
    return sizes[attach.group(1)], destination


def check_on_output(show, size, scale, what):
    """Full screen on an output of `size` physical pixels at `scale`, once
    its enter and two frames after it are in the show's log: the first
    buffer committed and the last are the output's physical pixels, the
    viewport's destination the output's logical size, and the buffer that
    destination times the scale, so that the compositor scales nothing."""
    check_first_buffer(show, size, what)
    entered = show.wait_log(0, lambda text: (m := re.search(
        r"wl_surface@\d+\.enter\(", text)) and m.end(), f"{what}: the enter")
    show.wait_frames(entered, 2, f"{what}: on the output")
    buffer, destination = last_committed_buffer(show.log_since(0))
    logical = (round(size[0] / scale), round(size[1] / scale))
    check(destination == logical, f"{what}: the viewport's destination is {destination}, not "
          f"the output's logical size {logical}")
    scaled = (round(destination[0] * scale), round(destination[1] * scale))
    check(buffer == scaled, f"{what}: the last buffer is {buffer[0]}x{buffer[1]}, not the "
          f"destination times {scale}, {scaled[0]}x{scaled[1]}")
    made = {(int(m.group(2)), int(m.group(3))) for m in CREATE_BUFFER.finditer(show.log_since(0))}
    check(made == {size}, f"{what}: buffers made at {sorted(made)}, not only {size}")


# name: (session class, programs it needs, cases as (physical size, scale,
# session options)), each compositor's at the scales its users set.
DESKTOPS = {
    # GNOME's own physical layout, whole scales only; xdg-output's logical
    # size there is the mode's.
    "mutter_whole_scale": (desktops.MutterSession, desktops.MUTTER_PROGRAMS,
                           [((1920, 1080), 2, {}), ((2560, 1600), 2, {}),
                            ((1920, 1080), 1, {})]),
    # The logical layout (scale-monitor-framebuffer), fractional scales
    # among its own.
    "mutter_fractional": (desktops.MutterSession, desktops.MUTTER_PROGRAMS,
                          [((1920, 1080), 1.5, {"fractional": True}),
                           ((1920, 1080), 2, {"fractional": True})]),
    # fractional-scale-v1's preferred scale.
    "kwin": (desktops.KwinSession, desktops.KWIN_PROGRAMS,
             [((1920, 1080), 1.5, {}), ((1920, 1080), 2, {})]),
    "weston": (desktops.WestonSession, desktops.WESTON_PROGRAMS, [((1920, 1080), 2, {})]),
}


def case_desktop(args, name):
    """The show in another desktop's compositor, headless, at each of its
    cases: on the output's physical pixels (check_on_output), and where the
    compositor gives screenshots, the picture on them exact."""
    session_class, programs, cases = DESKTOPS[name]
    missing = desktops.missing(programs)
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed; the show is not tested in "
              f"{session_class.NAME}")
        return SKIP
    ring = Ring(args.picture)
    for size, scale, options in cases:
        layout = " (logical layout)" if options.get("fractional") else ""
        what = f"{session_class.NAME}, {size[0]}x{size[1]} at scale {scale}{layout}"
        with session_class(size=size, scale=scale, programs=[args.show], **options) as session:
            show = Show(session, debug=True)
            check_on_output(show, size, scale, what)
            try:
                image, _ = exact_picture(session, ring, what)
            except NotImplementedError:
                print(f"{what}: no screenshots; the protocol log alone is checked")
            else:
                check_covers(image, fit_picture(*size)[2:], what)
            check(show.alive(), f"{what}: the show ended")
    return 0


def case_cage_native(args):
    """cage has no wp_viewporter: the show draws there natively in wl_shm
    buffers at the output's size, the whole scale 1, DISPLAY unset or set
    to cage's Xwayland: not through SDL's Wayland window, nor the X11 one;
    SIGTERM ends it with 128 + 15. cage 0.1.4 headless has no keyboard to
    type Q with: no input device, and no virtual keyboard for wtype."""
    missing = [name for name in CAGE_PROGRAMS if shutil.which(name) is None]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed; the show is not tested without "
              "wp_viewporter (in cage)")
        return SKIP
    for display in (False, True):
        check_cage(args, display, f"cage, DISPLAY {'set' if display else 'unset'}")
    return 0


def check_cage(args, display, what):
    with CageSession(display=display, programs=[args.show]) as session:
        show = CageShow(session)
        with open(f"/proc/{show.pid}/environ", "rb") as environ:
            named = {entry.partition(b"=")[0] for entry in environ.read().split(b"\0")}
        check((b"DISPLAY" in named) == display, f"{what}: DISPLAY in the show's environment "
              f"is {'missing' if display else 'there'}")
        check_first_buffer(show, CAGE_OUTPUT, what)
        # cage tells no wl_surface.enter: the frames from the first attach.
        attached = ATTACH.search(show.log_since(0)).end()
        used = cpu_seconds(show.pid)
        start = time.monotonic()
        show.wait_frames(attached, WHILE_FRAMES, f"{what}: on the output")
        used = cpu_seconds(show.pid) - used
        print(f"{what}: {used / (time.monotonic() - start):.3f} core-s/s over "
              f"{WHILE_FRAMES} refreshes, the build-up included")
        log = show.log_since(0)
        globals_offered = {m.group(1) for m in GLOBAL.finditer(log)}
        check({"wl_compositor", "wl_shm", "xdg_wm_base"} <= globals_offered,
              f"{what}: the globals are {sorted(globals_offered)}")
        check("wp_viewporter" not in log, f"{what}: wp_viewporter in the protocol log")
        made = {(int(m.group(2)), int(m.group(3))) for m in CREATE_BUFFER.finditer(log)}
        check(made == {CAGE_OUTPUT}, f"{what}: buffers made at {sorted(made)}, not only "
              f"{CAGE_OUTPUT}")
        # The first buffer is drawn whole; after it, the picture's changes
        # alone are damaged, never the whole surface at each frame.
        commits = [m.end() for m in COMMIT.finditer(log)]
        first = ATTACH.search(log).start()
        after = next(end for end in commits if end > first)
        x, y, w, h = fit_picture(*CAGE_OUTPUT)
        damage = [tuple(map(int, m.groups())) for m in DAMAGE_BUFFER.finditer(log, after)]
        check(damage, f"{what}: no damage after the first buffer")
        outside = [d for d in damage if d[0] < x or d[1] < y or d[0] + d[2] > x + w or
                   d[1] + d[3] > y + h]
        check(not outside, f"{what}: damage outside the picture: {outside[:4]}")
        check("-> wl_surface@" in log and ".damage(" not in log,
              f"{what}: damage in surface units, not the buffer's")
        check("set_fullscreen" in log, f"{what}: no full-screen xdg_toplevel")
        check(not re.search(r"set_buffer_scale\((?!1\))", log),
              f"{what}: a buffer scale other than 1 on an output at 1")
        os.kill(show.pid, signal.SIGTERM)
        status = session.show_status(EVENT_SECONDS, f"{what}: after SIGTERM to the show")
        check(status == 128 + signal.SIGTERM, f"{what}: SIGTERM: exit status {status}")


def case_keys(args):
    """Keys that must not end the show (interrupts, Alt and function keys)
    do not; q does, with 0."""
    ring = Ring(args.picture)
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        # Typed while the palette cycles, where the show takes them: during
        # the build-up they would only wait in its type-ahead buffer.
        picture_stands(session, show, ring, "keys")
        for keys in (["-M", "ctrl", "c", "-m", "ctrl"], ["-M", "ctrl", "q", "-m", "ctrl"],
                     ["-M", "alt", "q", "-m", "alt"], ["-k", "F2"],
                     ["-M", "alt", "-k", "F4", "-m", "alt"],
                     ["-M", "shift", "-k", "F10", "-m", "shift"],
                     ["-M", "ctrl", "-k", "Pause", "-m", "ctrl"]):
            end = type_key(session, show, *keys)
            # The loop takes a key at the start of a pass: once two passes
            # have begun and ended after the key came, the show took it and
            # went on.
            show.wait_log(end, lambda text: len(pass_lengths(text)) >= 2,
                          f"after wtype {' '.join(keys)}: two passes")
        check(show.alive(), "a key other than Q ended the show")
        type_ending_key(session, show, "q")
        status = show.ended(EVENT_SECONDS, "after q")
        check(status == 0, f"q: exit status {status}")
        wait_gone(session)


def case_compositor_close(args):
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        show.wait_frames(show.log_size(), WHILE_FRAMES, "after opening its window")
        check(show.alive(), "the show ended right after opening its window")
        session.command_ok("[app_id=corvantis]", "kill")
        status = show.ended(EVENT_SECONDS, "after the compositor closed the window")
        check(status == 0, f"closing the window: exit status {status}")
        wait_gone(session)


def case_end_signal(args, number):
    """SIGINT is ignored; SIGTERM and SIGHUP end the show with 128 + the
    signal, the window gone."""
    name = signal.Signals(number).name
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        show.wait_frames(show.log_size(), WHILE_FRAMES, "after opening its window")
        offset = show.log_size()
        show.process.send_signal(signal.SIGINT)
        # The show looks for end signals at every refresh.
        show.wait_frames(offset, WHILE_FRAMES // 2, "after SIGINT")
        check(show.alive(), "SIGINT ended the show")
        show.process.send_signal(number)
        status = show.ended(EVENT_SECONDS, f"after {name}")
        check(status == 128 + number, f"{name}: exit status {status}")
        wait_gone(session)


def case_alt_enter(args):
    """Alt+Enter makes the full-screen window a window and back; the picture
    is exact again in full screen."""
    ring = Ring(args.picture)
    with Session(scale=1.5, programs=[args.show]) as session:
        show = Show(session, debug=True)
        check_first_buffer(show, (1920, 1080), "1920x1080 at scale 1.5")
        exact_picture(session, ring, "full screen")
        for expected in (0, 1):
            type_key(session, show, "-M", "alt", "-k", "Return", "-m", "alt")
            deadline = time.monotonic() + EVENT_SECONDS
            while session.window()[1] != expected:
                check(time.monotonic() < deadline,
                      f"Alt+Enter: full screen mode {session.window()[1]}, not {expected}")
                time.sleep(0.1)
        image, _ = exact_picture(session, ring, "full screen again")
        check_covers(image, (1280, 960), "full screen again")
        check(show.alive(), "Alt+Enter ended the show")


FRAME_EVENT = re.compile(r"(-> wl_surface@\d+\.attach\(wl_buffer|wl_callback@\d+\.done\(|"
                         r"-> wl_surface@\d+\.commit\(\))")
FRAME_DONE_AT = re.compile(r"^\[\s*([\d.]+)\]\s+wl_callback@\d+\.done\(", re.MULTILINE)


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


def check_refresh_rate(show, log, what):
    """The frame callbacks in `log` come one a refresh of the output, as a
    rule: the typical (median) time between two is under one and a half
    refresh periods. A refresh the compositor drops now and then on a busy
    machine moves the median nothing; a show that waits for two refreshes,
    or for a clock of its own besides the callback, moves it a whole
    period."""
    times = [float(t) for t in FRAME_DONE_AT.findall(log)]
    check(len(times) > 2, f"{what}: {len(times)} frame callbacks")
    typical = statistics.median(b - a for a, b in zip(times, times[1:]))
    period = show.refresh_ms()
    check(typical < 1.5 * period, f"{what}: frame callbacks {typical:.1f} ms apart as a "
          f"rule, where the output refreshes every {period:.1f} ms")


# The refreshes' worth of passes that check_pace judges: 1.5 s at 60 Hz.
PACE_REFRESHES = 90


def check_pace(show, per_pass, what, anchor, keys=0):
    """The show's pace from `anchor` in its protocol log, where the `keys`
    that set it had all reached the show: the loop takes a key a pass, so
    that from the (keys + 2)th pass on (the first that begins after it has
    taken them all, and after the one the anchor fell in) the pace stands;
    each of the passes that make PACE_REFRESHES refreshes from there must be
    `per_pass` frame callbacks long. A pass counts frame callbacks, not
    time: a refresh that comes late on a busy machine makes no pass longer
    or shorter."""
    settling = keys + 1
    count = math.ceil(PACE_REFRESHES / per_pass)
    log = show.wait_log(anchor, lambda text: text if len(pass_lengths(text)) >= settling + count
                        else None, f"{what}: {settling + count} passes")
    lengths = pass_lengths(log)[settling:settling + count]
    wrong = [length for length in lengths if length != per_pass]
    check(not wrong, f"{what}: {len(wrong)} of {count} passes not of {per_pass} refreshes, but "
          f"{sorted(set(wrong))} (all: {lengths})")
    check_refresh_rate(show, log, what)


def case_pace(args):
    """As in the X11 window: one pass per display refresh (one frame
    callback) at full speed, each S one refresh more, each F one less, down
    to one."""
    ring = Ring(args.picture)
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        check_pace(show, 1, "at full speed", picture_stands(session, show, ring, "pace"))
        check_pace(show, 4, "after S, S, S", type_keys(session, show, "sss"), keys=3)
        check_pace(show, 3, "after S, S, S, F", type_keys(session, show, "F"), keys=1)
        check_pace(show, 1, "after F down to full speed", type_keys(session, show, "ffff"),
                   keys=4)
        check(show.alive(), "the show ended")


# How long S is held (the show repeats it as sway's repeat_info says: after
# 600 ms, 25 times a second), and how soon Q must end the show, whatever
# came before.
HOLD_SECONDS = 10
QUIT_SECONDS = 1
LOG_TIME = re.compile(r"^\[\s*([\d.]+)\]", re.MULTILINE)
KEY_PRESS_AT = re.compile(r"^\[\s*([\d.]+)\]\s+wl_keyboard@\d+\.key\(\d+, \d+, \d+, 1\)",
                          re.MULTILINE)


def check_quit_soon(show, offset, what):
    """The show ended with 0, within QUIT_SECONDS of the last key press in
    its log from `offset` on, by the log's own clock: its last line is its
    last request."""
    status = show.ended(EVENT_SECONDS, what)
    check(status == 0, f"{what}: exit status {status}")
    log = show.log_since(offset)
    presses = KEY_PRESS_AT.findall(log)
    check(presses, f"{what}: no key press in the log")
    took = (float(LOG_TIME.findall(log)[-1]) - float(presses[-1])) / 1000
    check(took < QUIT_SECONDS, f"{what}: the show took {took:.2f} s to end after the key")


def wait_slowed(show, offset, frames, what):
    """Until the log from `offset` shows a pass of `frames` frame callbacks
    or more: the show slowed down."""
    show.wait_log(offset, lambda text: any(n >= frames for n in pass_lengths(text)),
                  f"{what}: a pass of {frames} refreshes")


def case_held_key(args):
    """S held for ten seconds, the show repeating it, slows the light down;
    Q right after ends the show within a second, with 0. In a show of its
    own, slowed down by S typed thirty times, F, S and Q typed quickly in
    turn are each read in a pass of their own, and Q ends it within a
    second."""
    ring = Ring(args.picture)
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        offset = picture_stands(session, show, ring, "held key")
        session.type("-P", "s", "-s", str(HOLD_SECONDS * 1000), "-p", "s")
        wait_slowed(show, offset, 20, "S held")
        offset = show.log_size()
        type_ending_key(session, show, "q")
        check_quit_soon(show, offset, "q after S held")
        wait_gone(session)

        show = Show(session, debug=True)
        session.window()
        offset = picture_stands(session, show, ring, "keys typed quickly")
        session.type("sx" * 30)
        wait_slowed(show, offset, 20, "S typed thirty times")
        offset = show.log_size()
        session.type("-d", "30", "fsq")
        check_quit_soon(show, offset, "f, s and q typed quickly")
        # The passes from the first key's on: each key is read in a pass of
        # its own, the first by the pass it came in where that pass was
        # still polling (before its first frame callback), else by the next.
        log = show.log_since(offset)
        first = KEY_PRESS.search(log)
        keys = len(KEY_PRESS.findall(log))
        events = [m.group(1) for m in FRAME_EVENT.finditer(log, first.end())]
        attached = [m.group(1) for m in FRAME_EVENT.finditer(log, 0, first.start())
                    if "attach" in m.group(1) or "done" in m.group(1)]
        polling = bool(attached) and "attach" in attached[-1]
        passes = sum("attach" in event for event in events)
        check(passes == keys - polling, f"{keys} keys typed quickly read in {passes} passes "
              f"after them{' and the one polling' if polling else ''}")
        wait_gone(session)


def commit_times(log):
    """The times of the commits in the protocol log, in milliseconds."""
    return [float(t) for t in re.findall(r"\[\s*([\d.]+)\]\s+-> wl_surface@\d+\.commit\(\)",
                                         log)]


def waits_for_callback(log):
    """Whether the last frame event in `log` is a commit: the show has asked
    for a frame callback and waits for it."""
    last = None
    for last in FRAME_EVENT.finditer(log):
        pass
    return last is not None and last.group(1).endswith("commit()")


# How long the show stays hidden, in refreshes of the output: 2 s at 60 Hz.
HIDDEN_REFRESHES = 120


def case_hidden_surface(args):
    """On a workspace not shown, the window gets no frame callbacks: the show
    commits nothing and costs no CPU, and shown again it goes on at one
    commit per refresh, not in a burst."""
    ring = Ring(args.picture)
    with Session(programs=[args.show]) as session:
        show = Show(session, debug=True)
        session.window()
        # From a frame callback on, so that the log has the commit that
        # follows it: the last, once hidden.
        called = show.wait_frames(picture_stands(session, show, ring, "before hiding"), 1,
                                  "before hiding")
        session.command_ok("workspace", "2")
        wait_for(lambda: not any(node.get("visible") for _, _, node in session.windows()),
                 EVENT_SECONDS, "the show's window hidden in sway's tree")
        # Hidden, the show's last commit waits for a callback that does not
        # come. Another show, on the workspace shown, gets one each refresh:
        # it counts the output's refreshes, which the hidden show misses.
        show.wait_log(called, waits_for_callback, "hidden: the show's last commit")
        witness = Show(session, debug=True)
        witness.wait_frames(0, 10, "the other show, on workspace 2")
        show.wait_log(called, waits_for_callback, "hidden: the show's last commit")
        offset = show.log_size()
        used = cpu_seconds(show.process.pid)
        witness.wait_frames(witness.log_size(), HIDDEN_REFRESHES, "the other show, on workspace 2")
        used = cpu_seconds(show.process.pid) - used
        hidden = len(commit_times(show.log_since(offset)))
        check(hidden == 0, f"hidden: {hidden} commits while the output refreshed "
              f"{HIDDEN_REFRESHES} times")
        check(used < 0.005, f"hidden: the show used {used * 1000:.1f} ms of CPU while the "
              f"output refreshed {HIDDEN_REFRESHES} times")
        offset = show.log_size()
        session.command_ok("workspace", "1")
        shown = show.wait_log(offset, lambda text: text if len(commit_times(text)) >= 60
                              else None, "shown again: 60 commits")
        times = commit_times(shown)
        frames = len(re.findall(r"wl_callback@\d+\.done\(", shown))
        # One commit per frame callback: the one waiting when the window was
        # hidden, then one a refresh, never more to catch up.
        check(len(times) <= frames + 1, f"shown again: {len(times)} commits for {frames} frames")
        check_refresh_rate(show, shown, "shown again")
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
    "held_key": case_held_key,
    "hidden_surface": case_hidden_surface,
    "x11_otherwise": case_x11_otherwise,
    "moved_output": case_moved_output,
    **{name: (lambda args, name=name: case_desktop(args, name)) for name in DESKTOPS},
    "cage_native": case_cage_native,
}


# The cases in a compositor other than sway, which skip by themselves.
OTHER_COMPOSITORS = {*DESKTOPS, "cage_native"}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()
    if args.case not in OTHER_COMPOSITORS and skip_without_sway():
        return SKIP
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

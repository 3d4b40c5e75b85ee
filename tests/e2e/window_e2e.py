#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show in a window on a real X server (Xvfb), as a user meets it.

    window_e2e.py CASE --show PATH --picture PATH

Each case starts its own Xvfb on a free display number (-displayfd), runs
the real binary there and drives it with xdotool; screenshots come from xwd.
Every wait is bounded, and Xvfb and the programs under test are killed on
every way out, including this script being killed. Exit status 0 is a pass,
77 a skip (ctest's SKIP_RETURN_CODE), anything else a failure.
"""

import os
import select
import signal
import subprocess
import sys
import time

from e2e_common import (SKIP, Failure, case_parser, check, expand, run_case, start, stop,
                        wait_exit, wait_for)
from show_pictures import (PICTURE_HEIGHT, PICTURE_WIDTH, Ring, check_letterbox,
                           check_picture_shape, fit_picture, frame_drawn, lit_pixels, settled,
                           wait_for_frame, wait_for_picture, wait_for_refreshes)
from show_process import END_SIGNALS, Show, check_ends_within, check_nothing_left, marked
from x_server import (SCREEN_HEIGHT, SCREEN_WIDTH, SilentDisplay, XServer, unused_display,
                      waiting_on_a_reply)

CASE_SECONDS = 90


def alt_enter(server, window, reached, what):
    """Alt+Enter, then up to 30 s for the window's geometry (x, y, width,
    height) to satisfy `reached`."""
    server.key(window, "alt+Return")
    deadline = time.monotonic() + 30
    while not reached(server.geometry(window)) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(reached(server.geometry(window)), f"Alt+Enter did not {what}: {server.geometry(window)}")


def in_2x_window(geometry):
    return geometry[2:] == (2 * PICTURE_WIDTH, 2 * PICTURE_HEIGHT)


def in_full_screen(geometry):
    return geometry == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)


OPENED_AND_ENDED = "the show ended right after opening its window"
FULL_SCREEN = fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT)


def case_opens_and_ignores_other_keys(args):
    # On a server that resets between clients, as one started for the show
    # alone (a kiosk) does.
    with XServer(resets=True) as server, Show(server, args.show) as show:
        window = server.find_window()
        # The picture building up in it: the show went on past opening it.
        image = wait_for_picture(server, FULL_SCREEN, show=show, ended=OPENED_AND_ENDED)
        check(show.alive(), OPENED_AND_ENDED)
        check(server.geometry(window) == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
              f"the window is not full screen: {server.geometry(window)}")
        check_letterbox(image, FULL_SCREEN, "full screen")
        colours = check_picture_shape(image, FULL_SCREEN, 2, "full screen")
        check(len(colours) >= 4, f"only {len(colours)} colours in the picture")

        # Keys that must not end it (interrupts, Alt and function keys), sent
        # while the palette cycles and keys are read.
        wait_for_frame(server, FULL_SCREEN, show=show, ended="the show ended while building up")
        keys = ("ctrl+c", "ctrl+q", "alt+q", "F2", "ctrl+Pause", "alt+F4", "shift+F10",
                "alt+shift+q", "ctrl+shift+q")
        for key in keys:
            server.key(window, key)
        # A pass reads one key and steps the palette: once the picture has
        # changed more times than there were keys, the show has read them all.
        # Twice as many, for screenshots that fell within a refresh.
        wait_for_refreshes(server, 2 * len(keys), show, "a key other than Q ended the show")
        check(show.alive(), "a key other than Q ended the show")

        server.key(window, "q")
        status, out, err = show.ended(30, "after q")
        check(status == 0, f"q: exit status {status}\n{out}{err}")
        check(not server.windows(), "the window is still there after q")


def case_closing_the_window(args):
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        wait_for_picture(server, FULL_SCREEN, show=show, ended=OPENED_AND_ENDED)
        check(show.alive(), OPENED_AND_ENDED)
        server.close_window(window)
        status, out, err = show.ended(30, "after WM_DELETE_WINDOW")
        check(status == 0, f"closing the window: exit status {status}\n{out}{err}")
        check(not server.windows(), "the window is still there after closing it")


def case_end_signal(args, number):
    """SIGINT is ignored; SIGTERM and SIGHUP end the show with 128 + the
    signal, the window gone."""
    with XServer() as server, Show(server, args.show) as show:
        server.find_window()
        wait_for_picture(server, FULL_SCREEN, show=show, ended=OPENED_AND_ENDED)
        check(show.alive(), OPENED_AND_ENDED)
        show.process.send_signal(signal.SIGINT)
        # Refreshes after the signal, each of which looks for the signals
        # that came: SIGINT has had its chance to end the show.
        wait_for_refreshes(server, 3, show, "SIGINT ended the show")
        check(show.alive(), "SIGINT ended the show")
        show.process.send_signal(number)
        name = signal.Signals(number).name
        status, out, err = show.ended(30, f"after {name}")
        check(status == 128 + number, f"{name}: exit status {status}\n{out}{err}")
        check(not server.windows(), f"the window is still there after {name}")


def case_stopped_server(args):
    """An X server stopped (SIGSTOP) under the show, which then waits on it
    for good: each end signal still ends the show within about a second, with
    128 + its number; once the server runs again, the show's window is gone."""
    with XServer() as server:
        for number in END_SIGNALS:
            name = signal.Signals(number).name
            with Show(server, args.show) as show:
                server.find_window()
                wait_for_picture(server, FULL_SCREEN, show=show,
                                 ended=f"{name}: {OPENED_AND_ENDED}")
                check(show.alive(), f"{name}: {OPENED_AND_ENDED}")
                server.process.send_signal(signal.SIGSTOP)
                try:
                    # The show's next refresh waits on the server's answer.
                    wait_for(lambda: server.stopped() and waiting_on_a_reply(show.process.pid),
                             30, f"{name}: the show to wait on the stopped server")
                    show.process.send_signal(number)
                    check_ends_within(show, 1.5, 128 + number, f"{name} on a stopped server")
                finally:
                    server.process.send_signal(signal.SIGCONT)
                wait_for(lambda: not server.windows(), 30, f"{name}: the window to go")


def case_silent_display(args):
    """A DISPLAY whose socket accepts and never replies keeps the start
    waiting, as a window and as a screensaver (whose window is looked up
    first): each end signal ends the show within about a second, with 128 +
    its number."""
    with SilentDisplay() as silent:
        for screensaver in (None, "0x200001"):
            for number in END_SIGNALS:
                what = f"{signal.Signals(number).name}{' as a screensaver' if screensaver else ''}"
                env = silent.env()
                if screensaver:
                    env["XSCREENSAVER_WINDOW"] = screensaver
                with Show(silent, args.show, env) as show:
                    # Connected and asking: from here on the show waits.
                    wait_for(lambda: silent.waiting(show.process.pid) or not show.alive(), 30,
                             f"{what}: the show to ask the display")
                    check(show.alive(), f"{what}: the show ended before the signal")
                    show.process.send_signal(number)
                    check_ends_within(show, 1.5, 128 + number, f"{what} on a silent display")


def case_lost_connection(args):
    """The X server killed under the show: it ends at once with 129, as when
    its terminal goes away, and says nothing."""
    with XServer() as server, Show(server, args.show) as show:
        server.find_window()
        wait_for_picture(server, FULL_SCREEN, show=show, ended=OPENED_AND_ENDED)
        check(show.alive(), OPENED_AND_ENDED)
        server.process.kill()
        check_ends_within(show, 1.5, 129, "the X server killed")


def case_window_destroyed(args):
    """The show's window destroyed by another client, while the picture
    builds up and while the palette cycles: the show ends as on a closed
    window, with 0, and says nothing."""
    with XServer() as server:
        for moment in ("building up", "cycling"):
            with Show(server, args.show) as show:
                window = server.find_window()
                ended = f"{moment}: the show ended by itself"
                if moment == "cycling":
                    wait_for_frame(server, FULL_SCREEN, show=show, ended=ended)
                else:
                    image = wait_for_picture(server, FULL_SCREEN, show=show, ended=ended)
                    check(not frame_drawn(image, FULL_SCREEN),
                          "the picture was complete before it was seen building up")
                check(show.alive(), ended)
                server.destroy_window(window)
                check_ends_within(show, 2, 0, f"the window destroyed, {moment}")


EARLY_FAULT = "Illegal function call in SetGraphicsMode (show/driver.cpp, step 1)\n"
NO_DISPLAY = ("corvantis: no X or Wayland display (neither DISPLAY nor WAYLAND_DISPLAY is set), "
              "and standard output is not a terminal\n")
DEAD_DISPLAY = ("corvantis: the X or Wayland display that DISPLAY or WAYLAND_DISPLAY names could "
                "not be opened, and standard output is not a terminal\n")


def case_no_display(args):
    """No display at all, and a DISPLAY no server answers on: the early fault,
    on stdout, without a prompt since stdout is no terminal, and on stderr
    too, after a line that says what is missing, where stdout goes to a
    pipe or to /dev/null; once, after that line, where both go to the same
    pipe (`> log 2>&1`); nothing from the libraries."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    dead = {**base, "DISPLAY": unused_display()}
    for what, env, missing, stdout in (
            ("no DISPLAY", base, NO_DISPLAY, subprocess.PIPE),
            ("no DISPLAY, stdout /dev/null", base, NO_DISPLAY, subprocess.DEVNULL),
            ("a dead DISPLAY", dead, DEAD_DISPLAY, subprocess.PIPE)):
        env, mark = marked(env)
        started = time.monotonic()
        process = start([args.show], env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                        stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            stop(process)
            raise Failure(f"{what}: the show did not end within 20 s (a prompt?)")
        out = out.decode(errors="replace") if out is not None else EARLY_FAULT
        err = err.decode(errors="replace")
        seconds = time.monotonic() - started
        check(process.returncode == 255,
              f"{what}: exit status {process.returncode}, not 255\n{out}")
        check(out == EARLY_FAULT, f"{what}: not the early fault alone on stdout:\n{out}")
        check(err == missing + EARLY_FAULT, f"{what}: on stderr:\n{err}")
        check(seconds < 5, f"{what}: finding out there is no display took {seconds:.1f} s")
        check_nothing_left(mark, what)
    env, mark = marked(base)
    both = subprocess.run([args.show], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    check(both.returncode == 255, f"stdout and stderr one pipe: exit status {both.returncode}")
    check(both.stdout.decode(errors="replace") == NO_DISPLAY + EARLY_FAULT,
          f"stdout and stderr one pipe: {both.stdout!r}")
    check_nothing_left(mark, "stdout and stderr one pipe")


# How long S is held, the X server repeating it (after 660 ms, 25 times a
# second by default), and how soon Q must end the show, whatever came before.
HOLD_SECONDS = 10
QUIT_SECONDS = 1


def check_picture_stands_a_while(server, seconds, what, within=10):
    """Screenshots until the picture has stood still for `seconds` between
    two of them: the show is slowed down, each pass lasting that long at
    least (at full speed it changes every refresh)."""
    deadline = time.monotonic() + within
    since, last = time.monotonic(), server.raw_screenshot().data
    while time.monotonic() - since < seconds:
        check(time.monotonic() < deadline, f"{what}: the picture never stood for {seconds} s")
        data = server.raw_screenshot().data
        if data != last:
            since, last = time.monotonic(), data


def check_quits_within(show, since, what):
    """The show ends with 0 within QUIT_SECONDS of `since` (a monotonic
    time), its window gone."""
    status, out, err = show.ended(30, what)
    took = time.monotonic() - since
    check(status == 0, f"{what}: exit status {status}\n{out}{err}")
    check(took < QUIT_SECONDS, f"{what}: the show took {took:.2f} s to end")


def case_held_key(args):
    """S held for ten seconds, as the X server repeats it, slows the light
    down; Q right after ends the show within a second, with 0. In a show of
    its own, slowed down by S typed thirty times, F, S and Q typed quickly
    in turn end it within a second as well."""
    with XServer() as server:
        with Show(server, args.show) as show:
            window = server.find_window()
            wait_for_frame(server, FULL_SCREEN, show=show, ended="the show ended while building up")
            server.run("xdotool", "windowfocus", str(window))
            server.run("xdotool", "keydown", "s")
            time.sleep(HOLD_SECONDS)  # the key held: the keyboard's time, not a wait for the show
            check_picture_stands_a_while(server, 0.3, "S held")
            sent = time.monotonic()
            server.run("xdotool", "keyup", "s", "key", "q")
            check_quits_within(show, sent, "q after S held")
        with Show(server, args.show) as show:
            window = server.find_window()
            wait_for_frame(server, FULL_SCREEN, show=show, ended="the show ended while building up")
            server.run("xdotool", "windowfocus", str(window))
            server.run("xdotool", "key", "--delay", "20", *["s"] * 30)
            check_picture_stands_a_while(server, 0.3, "S typed thirty times")
            sent = time.monotonic()
            server.run("xdotool", "key", "--delay", "30", "f", "s", "q")
            check_quits_within(show, sent, "f, s and q typed quickly")


class Pattern:
    """The picture corvantis_window_picture shows (its DrawPattern())."""

    def __init__(self):
        self.palette = [(expand((i * 4 + 3) % 64) << 16) | (expand(63 - 3 * i) << 8)
                        | expand((i * 13 + 5) % 64) for i in range(16)]

    def colour(self, x, y):
        return self.palette[(x * 5 + y * 3 + x // 7) % 16]


def samples(target, size, source_size, exact):
    """The source pixels the target pixel may show: the one under its centre;
    for a GPU, also the neighbour where the centre falls on a pixel edge."""
    numerator = (2 * target + 1) * source_size
    denominator = 2 * size
    sample = numerator // denominator
    if not exact and numerator % denominator == 0 and sample > 0:
        return (sample - 1, sample)
    return (sample,)


def check_pattern(image, rect, exact, what):
    pattern = Pattern()
    x, y, w, h = rect
    columns = [samples(i, w, PICTURE_WIDTH, exact) for i in range(w)]
    wrong = []
    for j in range(h):
        row = image.rows[y + j]
        for sy in samples(j, h, PICTURE_HEIGHT, exact):
            expected = [pattern.colour(c[0], sy) for c in columns]
            if row[x:x + w] == expected:
                break
        else:
            # Pixel by pixel, allowing either sample on an edge.
            for i, column in enumerate(columns):
                allowed = {pattern.colour(sx, sy) for sx in column
                           for sy in samples(j, h, PICTURE_HEIGHT, exact)}
                if row[x + i] not in allowed:
                    wrong.append((x + i, y + j, row[x + i]))
    if wrong:
        first = ", ".join(f"{px},{py}={c:06x}" for px, py, c in wrong[:5])
        raise Failure(f"{what}: {len(wrong)} pixels differ from the picture, first {first}")


def case_picture(args, path):
    """A known picture on one present path, pixel for pixel, at a whole
    factor letterboxed, at 1x and shrunk below 1x."""
    sizes = [(1280, 1000), (900, 500), (500, 400), (600, 300)]
    with XServer() as server:
        for width, height in sizes:
            what = f"{path} {width}x{height}"
            process = start([args.picture, path, str(width), str(height)], env=server.env(),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
            try:
                ready, _, _ = select.select([process.stdout], [], [], 60)
                check(ready, f"{what}: the picture window did not come up")
                line = process.stdout.readline().decode().strip()
                if line == "unavailable" and path == "renderer":
                    # No OpenGL at all here (no Mesa): nothing to check.
                    print("SKIP: no accelerated renderer on this X server")
                    return SKIP
                check(line == "ready", f"{what}: the picture window says {line!r}")
                window = server.find_window()
                check(server.geometry(window)[2:] == (width, height),
                      f"{what}: window is {server.geometry(window)}")
                rect = fit_picture(width, height)

                def shown():
                    image = server.screenshot(window)
                    check((image.width, image.height) == (width, height),
                          f"{what}: screenshot is {image.width}x{image.height}")
                    check_letterbox(image, rect, what)
                    check_pattern(image, rect, exact=(path == "surface"), what=what)
                settled(shown)
                process.stdin.close()
                status = wait_exit(process, 30, what)
                check(status == 0, f"{what}: exit status {status}\n"
                      + process.stderr.read().decode(errors="replace"))
            finally:
                stop(process)
    return 0


def case_fullscreen_toggle(args):
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        wait_for_picture(server, FULL_SCREEN, show=show, ended=OPENED_AND_ENDED)

        alt_enter(server, window, in_2x_window, "give a 2x window")

        def windowed():
            image = server.screenshot(window)
            check_letterbox(image, (0, 0, 1280, 960), "window")
            check_picture_shape(image, (0, 0, 1280, 960), 2, "window")
            check(lit_pixels(image, (0, 0, 1280, 960)) > 20000, "the window shows no picture")
        settled(windowed)

        # A resized window letterboxes the picture at 1x.
        server.run("xdotool", "windowsize", str(window), "700", "500")
        deadline = time.monotonic() + 30
        while server.geometry(window)[2:] != (700, 500) and time.monotonic() < deadline:
            time.sleep(0.2)

        def resized():
            image = server.screenshot(window)
            check((image.width, image.height) == (700, 500),
                  f"resized window is {image.width}x{image.height}")
            check_letterbox(image, fit_picture(700, 500), "resized window")
            check(lit_pixels(image, fit_picture(700, 500)) > 5000,
                  "the resized window shows no picture")
        settled(resized)

        alt_enter(server, window, in_full_screen, "return to full screen")
        # Refreshes after the toggle: it has had its chance to end the show.
        wait_for_refreshes(server, 3, show, "Alt+Enter ended the show")
        check(show.alive(), "Alt+Enter ended the show")

        server.key(window, "q")
        status, out, err = show.ended(30, "after q")
        check(status == 0, f"q: exit status {status}\n{out}{err}")


def wait_ready(process, what, seconds=60):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    check(ready, f"{what}: the picture window did not come up")
    line = process.stdout.readline().decode().strip()
    check(line == "ready", f"{what}: the picture window says {line!r}")


def case_damage_long_run(args):
    """The show's picture after hundreds of damage-only palette steps, the
    whole window pixel for pixel (no pixel of an earlier step left anywhere):
    full screen on a 640x480 and a 3840x2160 screen, and a 640x480 window on
    each path, which is then resized larger and stepped on."""
    ring = Ring(args.picture)
    runs = [("surface", (640, 480), (0, 0), 600),
            ("surface", (3840, 2160), (0, 0), 600),
            ("surface", (1280, 1024), (640, 480), 600),
            ("renderer", (1280, 1024), (640, 480), 600)]
    for path, screen, size, steps in runs:
        what = f"{path} on {screen[0]}x{screen[1]}"
        with XServer(size=screen) as server:
            process = start([args.picture, "cycle", path, str(size[0]), str(size[1]), str(steps)],
                            env=server.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
            try:
                ready, _, _ = select.select([process.stdout], [], [], 60)
                check(ready, f"{what}: the picture window did not come up")
                line = process.stdout.readline().decode().strip()
                if line == "unavailable" and path == "renderer":
                    print(f"SKIP {what}: no accelerated renderer on this X server")
                    continue
                check(line == "ready", f"{what}: the picture window says {line!r}")
                window = server.find_window()
                # The tool presents nothing new after "ready": what is left
                # of an earlier step stays on the screen, however long it is
                # given to show the last one.
                settled(lambda: ring.check_state(server.raw_screenshot(window), steps % 10,
                                                 f"{what} after {steps} steps"))
                if size != (0, 0):
                    server.run("xdotool", "windowsize", str(window), "900", "650")
                    deadline = time.monotonic() + 30
                    while server.geometry(window)[2:] != (900, 650) and \
                            time.monotonic() < deadline:
                        time.sleep(0.1)
                    more = 37
                    process.stdin.write(f"{more}\n".encode())
                    process.stdin.flush()
                    wait_ready(process, what)

                    def resized():
                        image = server.raw_screenshot(window)
                        check((image.width, image.height) == (900, 650),
                              f"{what}: resized window is {image.width}x{image.height}")
                        ring.check_state(image, (steps + more) % 10, f"{what} resized")
                    settled(resized)
                process.stdin.close()
                status = wait_exit(process, 30, what)
                check(status == 0, f"{what}: exit status {status}\n"
                      + process.stderr.read().decode(errors="replace"))
            finally:
                stop(process)


def settled_picture(server, ring, window, what, steps=4, seconds=30):
    """A screenshot showing one step of the ring exactly, the show slowed so
    that a step lasts some tenths of a second, before the picture has stepped on
    `steps` times: a screenshot may fall on a step change, but what damage
    left wrong would be put right by the steps that follow, given enough of
    them. Within `seconds`, for a picture that stands still."""
    deadline = time.monotonic() + seconds
    changes, last = 0, None
    while True:
        image = server.raw_screenshot(window)
        state = ring.state_shown(image)
        if state is not None:
            return state
        if last is not None and image.data != last:
            changes += 1
        last = image.data
        if changes >= steps or time.monotonic() >= deadline:
            break
        time.sleep(0.1)
    wrong, first = ring.differences(image, 0)
    raise Failure(f"{what}: the picture is no step of the ring ({wrong} rows differ from step 0, "
                  f"first at {first})")


def wait_for_passes(server, ring, passes, seconds=60):
    """Screenshots until the show has made at least `passes` passes of the
    cycling, each stepping the ring once: two screenshots k steps of the
    ring apart are at least k passes apart (k + 10 where a whole turn went
    by between them, so this only ever counts too few). A screenshot that
    fell on a step change, or one before the first turn, counts for none."""
    deadline = time.monotonic() + seconds
    counted, last = 0, None
    while counted < passes:
        check(time.monotonic() < deadline,
              f"only {counted} passes of the cycling seen in {seconds} s, not {passes}")
        state = ring.state_shown(server.raw_screenshot(), 0 if last is None else last + 1)
        if state is not None:
            if last is not None:
                counted += (state - last) % 10
            last = state


def case_damage_toggle(args):
    """The real show: after some 180 damage-only passes, and after each
    Alt+Enter, the screen shows the picture at one step of its ring, pixel
    for pixel."""
    ring = Ring(args.picture)
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        wait_for_frame(server, FULL_SCREEN, show=show, ended="the show ended while building up")
        wait_for_passes(server, ring, 180)  # each sending only what changed
        # Sixty S, as many as the keyboard takes while the show slows: each
        # step of the ring now lasts some tenths of a second, and longer as
        # the show reads the rest.
        server.key(window, *(["s"] * 60))
        settled_picture(server, ring, None, "full screen")

        alt_enter(server, window, in_2x_window, "give a 2x window")
        settled_picture(server, ring, window, "window")

        alt_enter(server, window, in_full_screen, "return to full screen")
        settled_picture(server, ring, None, "full screen again")
        check(show.alive(), "the show ended")
        server.key(window, "q")
        status, out, err = show.ended(30, "after q")
        check(status == 0, f"q: exit status {status}\n{out}{err}")


CASES = {
    "opens_and_ignores_other_keys": case_opens_and_ignores_other_keys,
    "closing_the_window": case_closing_the_window,
    "sigterm": lambda args: case_end_signal(args, signal.SIGTERM),
    "sighup": lambda args: case_end_signal(args, signal.SIGHUP),
    "no_display": case_no_display,
    "stopped_server": case_stopped_server,
    "silent_display": case_silent_display,
    "lost_connection": case_lost_connection,
    "window_destroyed": case_window_destroyed,
    "picture_surface": lambda args: case_picture(args, "surface"),
    "picture_renderer": lambda args: case_picture(args, "renderer"),
    "fullscreen_toggle": case_fullscreen_toggle,
    "damage_long_run": case_damage_long_run,
    "damage_toggle": case_damage_toggle,
    "held_key": case_held_key,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--picture", required=True)
    args = parser.parse_args()
    # Everything started is cleaned up by the context managers as the
    # exception a failure or a timeout raises unwinds.
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

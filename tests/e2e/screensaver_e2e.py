#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show as a screensaver: in the window the X screensaver daemon hands it.

    screensaver_e2e.py CASE --show PATH

daemon: Debian's xscreensaver on Xvfb, with the show as its one program, run
  as this script's user in a home of its own (as nobody where that is root:
  the daemon refuses root). Activated, it starts the show, whose picture must
  appear in the daemon's window, with no window of the show's own;
  deactivated, it ends the show with SIGTERM, and no process of the show may
  be left.
preview: a small window of this script's own stands for the daemon's preview
  in its settings: the picture is shrunk into it, the pointer stays visible
  over it and typed keys do nothing (the daemon handles input), SIGTERM ends
  the show at once, and the window, which is not the show's, is left in
  place.
window_destroyed: the preview window destroyed under the show, as the daemon
  destroys its own: the show ends quietly with 0.
unusable: values of XSCREENSAVER_WINDOW that name no window the show can draw
  into leave the show to its usual full-screen window, where Q still quits.

The X server, the daemon and the show are ended on every way out. Exit status
0 is a pass, 77 a skip (ctest's SKIP_RETURN_CODE), anything else a failure.
"""

import ctypes
import ctypes.util
import os
import pwd
import grp
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_common import (SKIP, Failure, ask_to_end, case_parser, check, descendants, run_case,  # noqa: E402
                        start, wait_for)
from show_pictures import (check_letterbox, check_picture_shape, fit_picture,  # noqa: E402
                           frame_drawn, lit_pixels, wait_for_frame, wait_for_picture,
                           wait_for_refreshes)
from show_process import Show, check_ends_within  # noqa: E402
from x_server import SCREEN_HEIGHT, SCREEN_WIDTH, XServer  # noqa: E402

CASE_SECONDS = 100
USER, GROUP = "nobody", "nogroup"
GREY = 0x808080


def processes_running(binary):
    """The pids of processes running `binary`, whoever runs them."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == binary:
                found.append(int(entry))
        except OSError:
            pass
    return found


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as source:
        pairs = source.read().split(b"\0")
    return dict(p.decode(errors="replace").split("=", 1) for p in pairs if b"=" in p)


def window_ids(server, *criteria):
    result = server.search(*criteria)
    return {int(w) for w in result.stdout.split()}


# ---- The daemon ---------------------------------------------------------------

class Daemon:
    """xscreensaver, as USER where this script runs as root (the daemon
    refuses root), else as this script's own user; its home and a copy of
    the show in a folder that user can read, whatever the permissions of
    the build folder."""

    def __init__(self, server, show):
        self.server, self.show, self.process, self.folder = server, show, None, None
        self.as_root = os.geteuid() == 0

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def _start(self):
        self.folder = tempfile.mkdtemp(prefix="corvantis-screensaver-")
        os.chmod(self.folder, 0o755)
        self.binary = os.path.join(self.folder, "corvantis")
        shutil.copy(self.show, self.binary)
        os.chmod(self.binary, 0o755)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home)
        settings = os.path.join(self.home, ".xscreensaver")
        with open(settings, "w") as out:
            out.write("mode: one\nselected: 0\ntimeout: 1:00:00\ncycle: 0:00:00\n"
                      "lock: False\nfade: False\nunfade: False\nsplash: False\n"
                      "dpmsEnabled: False\n"
                      f"programs: {self.binary}\n")
        if self.as_root:
            uid, gid = pwd.getpwnam(USER).pw_uid, grp.getgrnam(GROUP).gr_gid
            for path in (self.home, settings):
                os.chown(path, uid, gid)
        self.process = start(self.as_user("xscreensaver", "-no-splash", "-verbose"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, death=signal.SIGTERM)
        wait_for(lambda: self.command("-version").returncode == 0, 60,
                 "the daemon to answer")

    def __exit__(self, *exc):
        ask_to_end(self.process)
        if self.folder is None:
            return
        for pid in processes_running(self.binary):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def as_user(self, *command):
        """`command` as the daemon's user, in an environment of the daemon's
        home alone. The XDG folders are named in that home too: Mesa, for
        one, keeps its shader cache in the home the password file names
        (the user's real one) where XDG_CACHE_HOME is not set."""
        home = self.home
        env = ["env", "-i", f"HOME={home}", f"XDG_CONFIG_HOME={home}/.config",
               f"XDG_CACHE_HOME={home}/.cache", f"XDG_DATA_HOME={home}/.local/share",
               f"XDG_STATE_HOME={home}/.local/state", f"DISPLAY={self.server.display}",
               "PATH=/usr/bin:/bin"]
        if not self.as_root:
            return env + list(command)
        return ["setpriv", f"--reuid={USER}", f"--regid={GROUP}", "--clear-groups",
                *env, *command]

    def command(self, *arguments):
        return subprocess.run(self.as_user("xscreensaver-command", *arguments),
                              capture_output=True, text=True, timeout=60)

    def launching(self):
        """The daemon's processes that launch display programs: once it has
        unblanked, none is left to start another show. (xscreensaver-gfx;
        a daemon that launches them itself has none.)"""
        found = []
        for pid in descendants(self.process.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as source:
                    program = source.read().split(b"\0")[0]
            except OSError:
                continue
            if os.path.basename(program) == b"xscreensaver-gfx":
                found.append(pid)
        return found

    def log(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.communicate(timeout=10)[0].decode(errors="replace")
        except subprocess.TimeoutExpired:
            return ""


def case_daemon(args):
    if shutil.which("xscreensaver") is None or shutil.which("xscreensaver-command") is None:
        print("SKIP: xscreensaver is not installed")
        return SKIP
    with XServer() as server, Daemon(server, args.show) as daemon:
        before = window_ids(server, "--name", ".")
        activated = daemon.command("-activate")
        check(activated.returncode == 0, f"-activate: {activated.stderr}")
        # One show; the look at the display it forks first goes by itself.
        wait_for(lambda: processes_running(daemon.binary), 60, "the daemon to start the show")
        pids = wait_for(lambda: (lambda p: p if len(p) == 1 else None)(
            processes_running(daemon.binary)), 60, "one show alone")
        pid = pids[0]
        given = environment_of(pid).get("XSCREENSAVER_WINDOW")
        check(given, "the show was started without XSCREENSAVER_WINDOW")
        window = int(given, 0)

        # The picture, at the size of the daemon's window.
        geometry = server.geometry(window)
        check(geometry[2:] == (SCREEN_WIDTH, SCREEN_HEIGHT),
              f"the daemon's window is not the screen: {geometry}")
        rect = fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT)
        wait_for_picture(server, rect)
        image = server.screenshot(window)
        check_letterbox(image, rect, "the daemon's window")
        colours = check_picture_shape(image, rect, 2, "the daemon's window")
        check(len(colours) >= 4, f"only {len(colours)} colours in the picture")

        # No window of the show's own: none but the daemon's carries the
        # show's pid (the daemon puts it on its window), and none is named
        # as the show names its windows.
        owned = window_ids(server, "--pid", str(pid)) - {window}
        check(not owned, f"the show made windows of its own: {sorted(owned)}")
        named = window_ids(server, "--name", "^Corvantis$") - before - {window}
        check(not named, f"the show made windows of its own: {sorted(named)}")

        check(processes_running(daemon.binary) == [pid], "the show ended while shown")
        deactivated = daemon.command("-deactivate")
        check(deactivated.returncode == 0, f"-deactivate: {deactivated.stderr}")
        wait_for(lambda: not processes_running(daemon.binary), 5,
                 "the show to end on the daemon's SIGTERM")
        # Still none once the daemon says it has unblanked and has no
        # launcher left: it has not started another.
        wait_for(lambda: "non-blanked" in daemon.command("-time").stdout
                 and not daemon.launching(), 60, "the daemon to unblank")
        check(not processes_running(daemon.binary), "a show is running after deactivating")
    return 0


# ---- A window of this script's own --------------------------------------------------

class OwnWindow:
    """A plain mapped X window, kept while the context lasts (or until
    destroy()); with `input_only`, one that takes input and shows nothing."""

    def __init__(self, server, width, height, input_only=False):
        self.server, self.width, self.height = server, width, height
        self.input_only = input_only

    def __enter__(self):
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        xlib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xlib.XCreateWindow.restype = ctypes.c_ulong
        xlib.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                       ctypes.c_ulong, ctypes.c_void_p]
        xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib = xlib
        self.connection = xlib.XOpenDisplay(self.server.display.encode())
        check(self.connection, f"cannot open {self.server.display}")
        root = xlib.XDefaultRootWindow(self.connection)
        if self.input_only:
            input_only_class = 2  # InputOnly: depth, visual and attributes from the parent
            self.id = xlib.XCreateWindow(self.connection, root, 40, 40, self.width, self.height,
                                         0, 0, input_only_class, None, 0, None)
        else:
            # Filled with grey, so that the show's black is seen to cover it.
            self.id = xlib.XCreateSimpleWindow(self.connection, root, 40, 40, self.width,
                                               self.height, 0, 0, GREY)
        xlib.XStoreName(self.connection, self.id, b"preview")
        xlib.XMapWindow(self.connection, self.id)
        xlib.XSync(self.connection, 0)
        return self

    def __exit__(self, *exc):
        self.xlib.XCloseDisplay(self.connection)

    def destroy(self):
        """Destroys the window, as the daemon does with its own."""
        self.xlib.XDestroyWindow(self.connection, self.id)
        self.xlib.XSync(self.connection, 0)


def cursor_is_visible(server, x, y):
    """Whether the pointer, moved to x,y, shows a cursor with any opaque
    pixel: a program that hides the pointer over a window gives it a blank
    one."""
    server.run("xdotool", "mousemove", str(x), str(y))
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")

    class CursorImage(ctypes.Structure):
        _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                    ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                    ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                    ("cursor_serial", ctypes.c_ulong),
                    ("pixels", ctypes.POINTER(ctypes.c_ulong))]

    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(server.display.encode())
    check(connection, f"cannot open {server.display}")
    try:
        major, minor = ctypes.c_int(6), ctypes.c_int(0)
        check(xfixes.XFixesQueryVersion(connection, ctypes.byref(major), ctypes.byref(minor)),
              "no XFIXES extension")
        image = xfixes.XFixesGetCursorImage(connection)
        check(image, "no cursor image")
        try:
            count = image.contents.width * image.contents.height
            return any(image.contents.pixels[i] >> 24 for i in range(count))
        finally:
            xlib.XFree(image)
    finally:
        xlib.XCloseDisplay(connection)


class ShowIn(Show):
    """The show with XSCREENSAVER_WINDOW set to `value`."""

    def __init__(self, server, binary, value):
        super().__init__(server, binary, {**server.env(), "XSCREENSAVER_WINDOW": value})


def case_preview(args):
    with XServer() as server, OwnWindow(server, 200, 150) as preview, \
            ShowIn(server, args.show, hex(preview.id)) as show:
        rect = fit_picture(preview.width, preview.height)
        check(rect == (0, 0, 200, 150), f"unexpected fit {rect}")

        # The window's own grey gone everywhere, the picture built up.
        def drawn():
            image = server.screenshot(preview.id)
            grey = sum(1 for row in image.rows for p in row if p == GREY)
            return image if grey == 0 and lit_pixels(image, rect) > 1000 else None
        image = wait_for(drawn, 60, "the picture to fill the preview window", interval=0.25)
        check((image.width, image.height) == (200, 150),
              f"the preview window is {image.width}x{image.height}")
        check(not window_ids(server, "--pid", str(show.process.pid)),
              "the show made a window of its own")
        check(not window_ids(server, "--name", "^Corvantis$"),
              "the show made a window of its own")

        # The pointer belongs to the daemon too: the show leaves it showing.
        check(cursor_is_visible(server, 40 + 100, 40 + 75),
              "the show hid the pointer over the daemon's window")

        # Keys belong to the daemon: Q, typed into the preview, does nothing,
        # though the show reads a key at every pass once its palette cycles.
        server.run("xdotool", "key", "--window", str(preview.id), "q")
        keys = ("q", "f", "s")
        server.run("xdotool", "key", *keys)
        typed = "a typed key ended the show in the daemon's window"
        wait_for_frame(server, rect, show=show, ended=typed, window=preview.id)
        # More passes than keys typed (twice as many changes, for screenshots
        # that fell within a refresh): any key the show took has been read.
        wait_for_refreshes(server, 2 * (1 + len(keys)), show, typed, window=preview.id)
        check(show.alive(), typed)

        show.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        status, out, err = show.ended(5, "after SIGTERM")
        took = time.monotonic() - started
        check(status == 128 + signal.SIGTERM, f"SIGTERM: exit status {status}\n{out}{err}")
        check(took < 1.0, f"SIGTERM took {took:.2f} s to end the show")
        check(server.geometry(preview.id)[2:] == (200, 150),
              "the preview window was changed or destroyed")
    return 0


def case_window_destroyed(args):
    """The daemon's window destroyed under the show, while the picture builds
    up and once it stands: the show ends quietly, with 0, and no X error on
    stderr."""
    with XServer() as server:
        for moment in ("building up", "standing"):
            with OwnWindow(server, 200, 150) as preview, \
                    ShowIn(server, args.show, hex(preview.id)) as show:
                rect = fit_picture(preview.width, preview.height)
                ended = f"{moment}: the show ended by itself"
                if moment == "standing":
                    wait_for_frame(server, rect, show=show, ended=ended, window=preview.id)
                else:
                    # Drawn on: the window's grey gone, something lit, no frame yet.
                    def building():
                        check(show.alive(), ended)
                        image = server.screenshot(preview.id)
                        grey = any(p == GREY for row in image.rows for p in row)
                        return image if not grey and lit_pixels(image, rect) else None
                    image = wait_for(building, 60, f"{moment}: the picture to build up",
                                     interval=0.05)
                    check(not frame_drawn(image, rect),
                          "the picture was complete before it was seen building up")
                check(show.alive(), ended)
                preview.destroy()
                check_ends_within(show, 2, 0, f"the window destroyed, {moment}")
                check(not window_ids(server, "--name", "^Corvantis$"),
                      f"{moment}: the show opened a window of its own")
    return 0


def case_unusable(args):
    # Each names no window the show can draw into here: not a number, 0, a
    # number past any X id, a well-formed id that no window has, and an
    # InputOnly window, which shows nothing.
    with XServer() as server, OwnWindow(server, 300, 200, input_only=True) as input_only:
        for value in ("", "window", "0", "0x", "0x7fffffffff", "0x1ffffff0", hex(input_only.id)):
            with ShowIn(server, args.show, value) as show:
                try:
                    window = server.find_window()
                except Failure:
                    if show.alive():
                        raise
                    status, out, err = show.ended(5, f"{value!r}")
                    raise Failure(f"{value!r}: the show ended with {status}\n{out}{err}")
                check(server.geometry(window) == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
                      f"{value!r}: the show's own window is not full screen")
                # Drawing on in that window: the show went on past opening it.
                wait_for_refreshes(server, 3, show, f"{value!r}: the show ended", window=window)
                check(show.alive(), f"{value!r}: the show ended")
                if value == "window":
                    # Its keys are its own again: Q quits once the palette
                    # cycles, which takes the build-up's few seconds.
                    server.key(window, "q")
                    status, out, err = show.ended(60, f"{value!r}: after q")
                    check(status == 0, f"{value!r}: exit status {status}\n{out}{err}")
                else:
                    show.process.send_signal(signal.SIGTERM)
                    status, out, err = show.ended(5, f"{value!r}: after SIGTERM")
                    check(status == 128 + signal.SIGTERM,
                          f"{value!r}: exit status {status}\n{out}{err}")
                wait_for(lambda: not server.windows(), 30, f"{value!r}: the window to go")
    return 0


CASES = {
    "daemon": case_daemon,
    "preview": case_preview,
    "window_destroyed": case_window_destroyed,
    "unusable": case_unusable,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    args = parser.parse_args()
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

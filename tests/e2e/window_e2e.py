#!/usr/bin/env python3
"""The show in a window on a real X server (Xvfb), as a user meets it.

    window_e2e.py CASE --show PATH --picture PATH

Each case starts its own Xvfb on a free display number (-displayfd), runs
the real binary there and drives it with xdotool; screenshots come from xwd.
Every wait is bounded, and Xvfb and the programs under test are killed on
every way out, including this script being killed. Exit status 0 is a pass,
77 a skip (ctest's SKIP_RETURN_CODE), anything else a failure.
"""

import collections
import ctypes
import ctypes.util
import errno
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from e2e_common import (SKIP, Failure, case_parser, check, expand, run_case, start, stop,
                        wait_exit, wait_for)

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024
PICTURE_WIDTH, PICTURE_HEIGHT = 640, 480
CASE_SECONDS = 90


# ---- The X server -------------------------------------------------------------

class XServer:
    """Xvfb on the first free display number, ready for clients. With
    `resets`, the server resets whenever its last client leaves, as a bare X
    server does, and turns new clients away for a moment while it does."""

    def __init__(self, resets=False, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        self.process = None
        self.display = None
        self.resets = resets
        self.size = size

    def __enter__(self):
        reader, writer = os.pipe()
        try:
            self.process = start(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0",
                 f"{self.size[0]}x{self.size[1]}x24", "-nolisten", "tcp"]
                + ([] if self.resets else ["-noreset"]),
                death=signal.SIGTERM, pass_fds=(writer,),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(writer)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            check(left > 0, "Xvfb did not report a display number")
            if not select.select([reader], [], [], left)[0]:
                continue
            chunk = os.read(reader, 16)
            check(chunk, "Xvfb exited before reporting a display number")
            number += chunk
        os.close(reader)
        self.display = ":" + number.decode().strip()
        self._wait_ready()
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                stop(self.process)

    def _wait_ready(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=10).returncode == 0:
                return
            time.sleep(0.1)
        raise Failure(f"Xvfb on {self.display} did not become ready")

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env["DISPLAY"] = self.display
        return env

    def run(self, *command, seconds=15):
        result = subprocess.run(list(command), env=self.env(), capture_output=True, text=True,
                                timeout=seconds)
        return result

    def search(self, *criteria):
        """xdotool search, again where a window vanished while xdotool walked
        the tree (BadWindow ends xdotool): the show's OpenGL look creates and
        destroys a hidden window of its own while the show already runs."""
        for _ in range(20):
            result = self.run("xdotool", "search", *criteria)
            if "BadWindow" not in result.stderr:
                return result
            time.sleep(0.05)
        raise Failure(f"xdotool search {criteria}: {result.stderr}")

    def find_window(self, name="^Corvantis$", seconds=20):
        deadline = time.monotonic() + seconds
        while True:
            result = self.search("--onlyvisible", "--name", name)
            ids = result.stdout.split()
            if result.returncode == 0 and ids:
                return int(ids[0])
            if time.monotonic() > deadline:
                raise Failure(f"no window named {name} within {seconds} s: {result.stderr}")
            time.sleep(0.1)

    def windows(self, name="^Corvantis$"):
        return self.search("--onlyvisible", "--name", name).stdout.split()

    def geometry(self, window):
        result = self.run("xdotool", "getwindowgeometry", "--shell", str(window))
        check(result.returncode == 0, f"no geometry for window {window}: {result.stderr}")
        values = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def key(self, window, *keys):
        self.run("xdotool", "windowfocus", str(window))
        result = self.run("xdotool", "key", "--delay", "50", *keys)
        check(result.returncode == 0, f"xdotool key {keys}: {result.stderr}")

    def screenshot(self, window=None):
        target = ["-root"] if window is None else ["-id", str(window)]
        result = subprocess.run(["xwd", "-silent", *target], env=self.env(),
                                capture_output=True, timeout=20)
        check(result.returncode == 0, f"xwd failed: {result.stderr!r}")
        return Image.from_xwd(result.stdout)

    def raw_screenshot(self, window=None):
        target = ["-root"] if window is None else ["-id", str(window)]
        result = subprocess.run(["xwd", "-silent", *target], env=self.env(),
                                capture_output=True, timeout=60)
        check(result.returncode == 0, f"xwd failed: {result.stderr!r}")
        return RawImage(result.stdout)

    def close_window(self, window):
        """Asks the window to close as a window manager does: WM_DELETE_WINDOW."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                    ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        connection = xlib.XOpenDisplay(self.display.encode())
        check(connection, f"cannot open {self.display} to close the window")
        try:
            event = Event()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0  # CurrentTime
            check(xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)) != 0,
                  "XSendEvent failed")
            xlib.XFlush(connection)
        finally:
            xlib.XCloseDisplay(connection)

    def destroy_window(self, window):
        """Destroys the window from a connection of this script's own, as any
        client of the server may (XDestroyWindow)."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = xlib.XOpenDisplay(self.display.encode())
        check(connection, f"cannot open {self.display} to destroy the window")
        try:
            xlib.XDestroyWindow(connection, window)
            xlib.XSync(connection, 0)
        finally:
            xlib.XCloseDisplay(connection)


# ---- Screenshots --------------------------------------------------------------------

XwdLayout = collections.namedtuple(
    "XwdLayout", "width height bits_per_pixel bytes_per_line start byte_order masks")


def xwd_layout(data, bits_per_pixel=(32,)):
    """Where the pixels of an xwd screenshot are: a 24-bit image in Z
    format, with one of `bits_per_pixel` and all its lines there."""
    check(len(data) >= 100, "xwd output too short")
    header = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, depth, width, height = header[:6]
    byte_order, bits, bytes_per_line = header[7], header[11], header[12]
    check(pixmap_format == 2 and depth == 24 and bits in bits_per_pixel
          and bytes_per_line >= width * bits // 8,
          f"unexpected xwd image: format {pixmap_format} depth {depth} bpp {bits} "
          f"byte order {byte_order}, {bytes_per_line} bytes a line")
    start = header_size + header[19] * 12
    check(len(data) >= start + height * bytes_per_line, "xwd image data too short")
    return XwdLayout(width, height, bits, bytes_per_line, start, byte_order, header[14:17])


class Image:
    """A 24-bit screenshot as rows of 0xRRGGBB values."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    @staticmethod
    def from_xwd(data):
        layout = xwd_layout(data)
        red_mask, green_mask, blue_mask = layout.masks
        check((red_mask, green_mask, blue_mask) == (0xFF0000, 0xFF00, 0xFF),
              f"unexpected xwd colour masks {red_mask:x} {green_mask:x} {blue_mask:x}")
        order = "<" if layout.byte_order == 0 else ">"
        width, rows = layout.width, []
        for y in range(layout.height):
            begin = layout.start + y * layout.bytes_per_line
            line = data[begin:begin + width * 4]
            rows.append([p & 0xFFFFFF for p in struct.unpack(f"{order}{width}I", line)])
        return Image(width, layout.height, rows)

    def region(self, x, y, width, height):
        return [row[x:x + width] for row in self.rows[y:y + height]]


class RawImage:
    """A 24-bit screenshot kept as xwd's bytes, for comparing large screens
    row by row at C speed."""

    def __init__(self, data):
        layout = xwd_layout(data)
        check(layout.byte_order == 0, f"xwd image of byte order {layout.byte_order}")
        self.width, self.height = layout.width, layout.height
        self.bytes_per_line, self.start = layout.bytes_per_line, layout.start
        self.data = data

    def row(self, y, x=0, width=None):
        """Row y from x on as blue, green, red bytes, the padding byte dropped."""
        width = self.width - x if width is None else width
        begin = self.start + y * self.bytes_per_line + x * 4
        line = self.data[begin:begin + width * 4]
        rgb = bytearray(width * 3)
        for i in range(3):
            rgb[i::3] = line[i::4]
        return bytes(rgb)


class Ring:
    """What the cycling picture looks like at each step of its palette ring,
    as corvantis_window_picture's `ring` writes it."""

    def __init__(self, picture_tool):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "ring")
            result = subprocess.run([picture_tool, "ring", path], capture_output=True,
                                    timeout=30)
            check(result.returncode == 0, f"ring: {result.stderr!r}")
            with open(path, "rb") as ring:
                data = ring.read()
        size = PICTURE_WIDTH * PICTURE_HEIGHT
        check(len(data) == size + 10 * 48, "ring file of the wrong size")
        self.pixels = data[:size]
        self.palettes = [data[size + i * 48:size + (i + 1) * 48] for i in range(10)]
        self._rows = {}

    def rows(self, state, factor):
        """The picture's rows at `state` of the ring, each source row widened
        by `factor`, as blue, green, red bytes."""
        key = (state, factor)
        if key not in self._rows:
            palette = self.palettes[state]
            colours = [bytes((palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3])) * factor
                       for i in range(16)]
            rows = []
            for y in range(PICTURE_HEIGHT):
                source = self.pixels[y * PICTURE_WIDTH:(y + 1) * PICTURE_WIDTH]
                rows.append(b"".join(colours[a & 15] for a in source))
            self._rows[key] = rows
        return self._rows[key]

    def differences(self, image, state):
        """Where `image` (a whole window or screen) differs from the picture
        at `state`, letterbox included: (rows that differ, first difference)."""
        x, y, w, h = fit_picture(image.width, image.height)
        factor = w // PICTURE_WIDTH
        check(factor * PICTURE_WIDTH == w and factor * PICTURE_HEIGHT == h,
              f"picture {w}x{h} is no whole multiple")
        rows = self.rows(state, factor)
        black = bytes(image.width * 3)
        wrong, first = 0, None
        for row in range(image.height):
            if y <= row < y + h:
                same = image.row(row, 0, x) == black[:x * 3] and \
                    image.row(row, x, w) == rows[(row - y) // factor] and \
                    image.row(row, x + w) == black[:(image.width - x - w) * 3]
            else:
                same = image.row(row) == black
            if not same:
                wrong += 1
                if first is None:
                    first = self._first_difference(image, row, state, x, y, w, factor)
        return wrong, first

    def _first_difference(self, image, row, state, x, y, w, factor):
        got = image.row(row)
        inside = y <= row < y + w // factor * PICTURE_HEIGHT // PICTURE_WIDTH
        expected = (bytes(x * 3) + self.rows(state, factor)[(row - y) // factor]
                    + bytes((image.width - x - w) * 3)) if inside else bytes(image.width * 3)
        for column in range(image.width):
            if got[column * 3:column * 3 + 3] != expected[column * 3:column * 3 + 3]:
                g, e = got[column * 3:column * 3 + 3], expected[column * 3:column * 3 + 3]
                return (f"{column},{row}: {g[2]:02x}{g[1]:02x}{g[0]:02x} "
                        f"where {e[2]:02x}{e[1]:02x}{e[0]:02x} belongs")
        return f"row {row}"

    def check_state(self, image, state, what):
        wrong, first = self.differences(image, state)
        check(wrong == 0, f"{what}: {wrong} rows differ from ring step {state}, first at {first}")

    def matching_state(self, image):
        for state in range(10):
            if self.differences(image, state)[0] == 0:
                return state
        return None


def alt_enter(server, window, reached, what):
    """Alt+Enter, then up to 10 s for the window's geometry (x, y, width,
    height) to satisfy `reached`."""
    server.key(window, "alt+Return")
    deadline = time.monotonic() + 10
    while not reached(server.geometry(window)) and time.monotonic() < deadline:
        time.sleep(0.2)
    check(reached(server.geometry(window)), f"Alt+Enter did not {what}: {server.geometry(window)}")


def in_2x_window(geometry):
    return geometry[2:] == (2 * PICTURE_WIDTH, 2 * PICTURE_HEIGHT)


def in_full_screen(geometry):
    return geometry == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)


def fit_picture(width, height):
    """Where the host puts the picture: the same rule as FitPictureInWindow()."""
    factor = min(width // PICTURE_WIDTH, height // PICTURE_HEIGHT)
    if factor > 0:
        w, h = PICTURE_WIDTH * factor, PICTURE_HEIGHT * factor
    elif width * PICTURE_HEIGHT <= height * PICTURE_WIDTH:
        w, h = width, width * PICTURE_HEIGHT // PICTURE_WIDTH
    else:
        w, h = height * PICTURE_WIDTH // PICTURE_HEIGHT, height
    return (width - w) // 2, (height - h) // 2, w, h


def check_letterbox(image, rect, what):
    """Black outside the picture's rectangle."""
    x, y, w, h = rect
    for row_number, row in enumerate(image.rows):
        inside = y <= row_number < y + h
        outside = row[:x] + row[x + w:] if inside else row
        if any(outside):
            column = next(i for i, p in enumerate(row)
                          if p and not (inside and x <= i < x + w))
            raise Failure(f"{what}: not black at {column},{row_number} outside the picture "
                          f"{rect}: {row[column]:06x}")


def check_picture_shape(image, rect, factor, what):
    """Every source pixel became a uniform factor x factor block, in colours
    whose 8-bit components are 6-bit values widened by bit replication."""
    x, y, w, h = rect
    picture = image.region(x, y, w, h)
    for top in range(0, h, factor):
        block_rows = picture[top:top + factor]
        for row in block_rows[1:]:
            if row != block_rows[0]:
                raise Failure(f"{what}: rows {y + top}.. differ within one picture pixel")
        first = block_rows[0]
        for i in range(1, factor):
            if first[i::factor] != first[0::factor]:
                raise Failure(f"{what}: columns differ within one picture pixel in row {y + top}")
    colours = {p for row in picture for p in row}
    for colour in colours:
        for shift in (16, 8, 0):
            c = (colour >> shift) & 0xFF
            if expand(c >> 2) != c:
                raise Failure(f"{what}: colour {colour:06x} is no 6-bit palette colour "
                              "widened by bit replication")
    return colours


def lit_pixels(image, rect):
    x, y, w, h = rect
    return sum(1 for row in image.region(x, y, w, h) for p in row if p)


# ---- The show ---------------------------------------------------------------------------

class Show:
    """The show on `server`, with the server's environment or `env`."""

    def __init__(self, server, binary, env=None):
        self.server, self.binary, self.process, self.env = server, binary, None, env

    def __enter__(self):
        env = self.env if self.env is not None else self.server.env()
        self.process = start([self.binary], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self

    def __exit__(self, *exc):
        stop(self.process)

    def alive(self):
        return self.process.poll() is None

    def ended(self, seconds, what):
        status = wait_exit(self.process, seconds, what)
        out, err = self.process.communicate(timeout=10)
        return status, out.decode(errors="replace"), err.decode(errors="replace")


def wait_for_picture(server, rect, seconds=15):
    """Screenshots until the picture has built up (most of it lit)."""
    deadline = time.monotonic() + seconds
    best = 0
    while time.monotonic() < deadline:
        image = server.screenshot()
        best = lit_pixels(image, rect)
        if best > 20000:
            return image
        time.sleep(0.5)
    raise Failure(f"the picture did not build up within {seconds} s ({best} pixels lit)")


def wait_for_frame(server, rect, seconds=20):
    """Screenshots until the frame, drawn last, is up: the picture is
    complete and the palette cycles, reading a key at every pass."""
    x, y, w, h = rect
    scale = w // PICTURE_WIDTH
    corners = [(0, 0), (3, 3), (PICTURE_WIDTH - 4, PICTURE_HEIGHT - 4),
               (PICTURE_WIDTH - 1, PICTURE_HEIGHT - 1)]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        image = server.screenshot()
        colours = {image.rows[y + cy * scale][x + cx * scale] for cx, cy in corners}
        if len(colours) == 1 and 0 not in colours:
            return image
        time.sleep(0.25)
    raise Failure(f"the frame did not appear within {seconds} s")


def case_opens_and_ignores_other_keys(args):
    # On a server that resets between clients, as one started for the show
    # alone (a kiosk) does.
    with XServer(resets=True) as server, Show(server, args.show) as show:
        window = server.find_window()
        time.sleep(1)
        check(show.alive(), "the show ended right after opening its window")
        check(server.geometry(window) == (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT),
              f"the window is not full screen: {server.geometry(window)}")
        rect = fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT)
        image = wait_for_picture(server, rect)
        check_letterbox(image, rect, "full screen")
        colours = check_picture_shape(image, rect, 2, "full screen")
        check(len(colours) >= 4, f"only {len(colours)} colours in the picture")

        # Keys that must not end it (interrupts, Alt and function keys), sent
        # while the palette cycles and keys are read.
        wait_for_frame(server, rect)
        for key in ("ctrl+c", "ctrl+q", "alt+q", "F2", "ctrl+Pause", "alt+F4", "shift+F10",
                    "alt+shift+q", "ctrl+shift+q"):
            server.key(window, key)
        time.sleep(1.5)
        check(show.alive(), "a key other than Q ended the show")

        server.key(window, "q")
        status, out, err = show.ended(10, "after q")
        check(status == 0, f"q: exit status {status}\n{out}{err}")
        check(not server.windows(), "the window is still there after q")


def case_closing_the_window(args):
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        time.sleep(1)
        check(show.alive(), "the show ended right after opening its window")
        server.close_window(window)
        status, out, err = show.ended(10, "after WM_DELETE_WINDOW")
        check(status == 0, f"closing the window: exit status {status}\n{out}{err}")
        check(not server.windows(), "the window is still there after closing it")


def case_end_signal(args, number):
    """SIGINT is ignored; SIGTERM and SIGHUP end the show with 128 + the
    signal, the window gone."""
    with XServer() as server, Show(server, args.show) as show:
        server.find_window()
        time.sleep(1)
        check(show.alive(), "the show ended right after opening its window")
        show.process.send_signal(signal.SIGINT)
        time.sleep(0.5)
        check(show.alive(), "SIGINT ended the show")
        show.process.send_signal(number)
        name = signal.Signals(number).name
        status, out, err = show.ended(10, f"after {name}")
        check(status == 128 + number, f"{name}: exit status {status}\n{out}{err}")
        check(not server.windows(), f"the window is still there after {name}")


def descendants(pid):
    """The processes `pid` started, and theirs."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                children = [int(child) for child in listing.read().split()]
        except OSError:
            continue
        for child in children:
            found += [child] + descendants(child)
    return found


def running(pid):
    """Whether `pid` runs still; a zombie has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def check_ends_within(show, seconds, expected, what):
    """The show ends within `seconds` with status `expected`, nothing on
    stderr, and takes the processes it started with it (the one that asks
    OpenGL may be waiting on the X server too)."""
    started = time.monotonic()
    children = descendants(show.process.pid)
    status, out, err = show.ended(seconds + 5, what)
    took = time.monotonic() - started
    check(status == expected, f"{what}: exit status {status}, not {expected}\n{out}{err}")
    check(took < seconds, f"{what}: took {took:.2f} s to end the show")
    check(err == "", f"{what}: printed on stderr:\n{err}")
    wait_for(lambda: not any(running(child) for child in children), 2,
             f"{what}: the show's processes {children} to end")


END_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def case_stopped_server(args):
    """An X server stopped (SIGSTOP) under the show, which then waits on it
    for good: each end signal still ends the show within about a second, with
    128 + its number; once the server runs again, the show's window is gone."""
    with XServer() as server:
        for number in END_SIGNALS:
            name = signal.Signals(number).name
            with Show(server, args.show) as show:
                server.find_window()
                time.sleep(1)
                check(show.alive(), f"{name}: the show ended right after opening its window")
                server.process.send_signal(signal.SIGSTOP)
                try:
                    time.sleep(0.5)
                    show.process.send_signal(number)
                    check_ends_within(show, 1.5, 128 + number, f"{name} on a stopped server")
                finally:
                    server.process.send_signal(signal.SIGCONT)
                wait_for(lambda: not server.windows(), 10, f"{name}: the window to go")


class SilentDisplay:
    """An X display whose socket accepts connections and never answers."""

    def __enter__(self):
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Numbers of their own, apart from the dead display's, which another
        # case may be counting on nobody listening on; a number another
        # silent display took meanwhile is in use, and the next is tried.
        number = SILENT_DISPLAYS
        while True:
            self.display = unused_display(number)
            self.path = f"/tmp/.X11-unix/X{self.display[1:]}"
            try:
                self.listener.bind(self.path)
                break
            except OSError as error:
                check(error.errno == errno.EADDRINUSE, f"binding {self.path}: {error}")
                number = int(self.display[1:]) + 1
        self.listener.listen(16)
        self.accepted = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        return self

    def _accept(self):
        while True:
            try:
                self.accepted.append(self.listener.accept()[0])
            except OSError:
                return

    def __exit__(self, *exc):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.accepted:
            connection.close()
        os.unlink(self.path)

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XSCREENSAVER_WINDOW")}
        env["DISPLAY"] = self.display
        return env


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
                    time.sleep(1)
                    check(show.alive(), f"{what}: the show ended before the signal")
                    show.process.send_signal(number)
                    check_ends_within(show, 1.5, 128 + number, f"{what} on a silent display")


def case_lost_connection(args):
    """The X server killed under the show: it ends at once with 129, as when
    its terminal goes away, and says nothing."""
    with XServer() as server, Show(server, args.show) as show:
        server.find_window()
        time.sleep(1)
        check(show.alive(), "the show ended right after opening its window")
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
                if moment == "cycling":
                    wait_for_frame(server, fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT))
                else:
                    time.sleep(0.5)
                check(show.alive(), f"{moment}: the show ended by itself")
                server.destroy_window(window)
                check_ends_within(show, 2, 0, f"the window destroyed, {moment}")


# Where the dead display and the silent ones are looked for.
DEAD_DISPLAYS, SILENT_DISPLAYS = 7919, 8951


def unused_display(number=DEAD_DISPLAYS):
    """A display number from `number` on that no X server listens on."""
    with open("/proc/net/unix") as sockets:
        taken = sockets.read()
    while f"/tmp/.X11-unix/X{number}" in taken or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


def case_no_display(args):
    """No display at all, and a DISPLAY no server answers on: the early fault,
    on stdout, without a prompt since stdout is no terminal, and nothing from
    the libraries on stderr."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    dead = {**base, "DISPLAY": unused_display()}
    for what, env in (("no DISPLAY", base), ("a dead DISPLAY", dead)):
        started = time.monotonic()
        process = start([args.show], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            stop(process)
            raise Failure(f"{what}: the show did not end within 20 s (a prompt?)")
        out, err = out.decode(errors="replace"), err.decode(errors="replace")
        seconds = time.monotonic() - started
        check(process.returncode == 255,
              f"{what}: exit status {process.returncode}, not 255\n{out}")
        check("Illegal function call" in out,
              f"{what}: no 'Illegal function call' on stdout:\n{out}")
        check("Hit any key" not in out, f"{what}: prompted although stdout is no terminal:\n{out}")
        check(err == "", f"{what}: printed on stderr:\n{err}")
        check(seconds < 5, f"{what}: finding out there is no display took {seconds:.1f} s")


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
                ready, _, _ = select.select([process.stdout], [], [], 20)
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
                time.sleep(0.3)
                image = server.screenshot(window)
                check((image.width, image.height) == (width, height),
                      f"{what}: screenshot is {image.width}x{image.height}")
                rect = fit_picture(width, height)
                check_letterbox(image, rect, what)
                check_pattern(image, rect, exact=(path == "surface"), what=what)
                process.stdin.close()
                status = wait_exit(process, 10, what)
                check(status == 0, f"{what}: exit status {status}\n"
                      + process.stderr.read().decode(errors="replace"))
            finally:
                stop(process)
    return 0


def case_fullscreen_toggle(args):
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        rect = fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT)
        wait_for_picture(server, rect)

        alt_enter(server, window, in_2x_window, "give a 2x window")
        time.sleep(0.5)
        image = server.screenshot(window)
        check_letterbox(image, (0, 0, 1280, 960), "window")
        check_picture_shape(image, (0, 0, 1280, 960), 2, "window")
        check(lit_pixels(image, (0, 0, 1280, 960)) > 20000, "the window shows no picture")

        # A resized window letterboxes the picture at 1x.
        server.run("xdotool", "windowsize", str(window), "700", "500")
        deadline = time.monotonic() + 10
        while server.geometry(window)[2:] != (700, 500) and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(0.5)
        image = server.screenshot(window)
        check((image.width, image.height) == (700, 500),
              f"resized window is {image.width}x{image.height}")
        check_letterbox(image, fit_picture(700, 500), "resized window")
        check(lit_pixels(image, fit_picture(700, 500)) > 5000,
              "the resized window shows no picture")

        alt_enter(server, window, in_full_screen, "return to full screen")
        check(show.alive(), "Alt+Enter ended the show")

        server.key(window, "q")
        status, out, err = show.ended(10, "after q")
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
                time.sleep(0.3)
                ring.check_state(server.raw_screenshot(window), steps % 10,
                                 f"{what} after {steps} steps")
                if size != (0, 0):
                    server.run("xdotool", "windowsize", str(window), "900", "650")
                    deadline = time.monotonic() + 10
                    while server.geometry(window)[2:] != (900, 650) and \
                            time.monotonic() < deadline:
                        time.sleep(0.1)
                    more = 37
                    process.stdin.write(f"{more}\n".encode())
                    process.stdin.flush()
                    wait_ready(process, what)
                    time.sleep(0.3)
                    image = server.raw_screenshot(window)
                    check((image.width, image.height) == (900, 650),
                          f"{what}: resized window is {image.width}x{image.height}")
                    ring.check_state(image, (steps + more) % 10, f"{what} resized")
                process.stdin.close()
                status = wait_exit(process, 20, what)
                check(status == 0, f"{what}: exit status {status}\n"
                      + process.stderr.read().decode(errors="replace"))
            finally:
                stop(process)


def settled_picture(server, ring, window, what):
    """A screenshot showing one step of the ring exactly, the show slowed so
    that a step lasts about a second; a few tries, in case one fell on a step
    change."""
    for _ in range(4):
        image = server.raw_screenshot(window)
        state = ring.matching_state(image)
        if state is not None:
            return state
        time.sleep(0.3)
    wrong, first = ring.differences(image, 0)
    raise Failure(f"{what}: the picture is no step of the ring ({wrong} rows differ from step 0, "
                  f"first at {first})")


def case_damage_toggle(args):
    """The real show: after seconds of damage-only passes, and after each
    Alt+Enter, the screen shows the picture at one step of its ring, pixel
    for pixel."""
    ring = Ring(args.picture)
    with XServer() as server, Show(server, args.show) as show:
        window = server.find_window()
        rect = fit_picture(SCREEN_WIDTH, SCREEN_HEIGHT)
        wait_for_frame(server, rect)
        time.sleep(3)  # some 180 passes, each sending only what changed
        # Sixty S: each step of the ring now lasts about a second.
        server.key(window, *(["s"] * 60))
        time.sleep(1.5)
        settled_picture(server, ring, None, "full screen")

        alt_enter(server, window, in_2x_window, "give a 2x window")
        time.sleep(0.5)
        settled_picture(server, ring, window, "window")

        alt_enter(server, window, in_full_screen, "return to full screen")
        time.sleep(0.5)
        settled_picture(server, ring, None, "full screen again")
        check(show.alive(), "the show ended")
        server.key(window, "q")
        status, out, err = show.ended(10, "after q")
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

# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The X server a case runs the show on: Xvfb on a free display number,
driven with xdotool, its screenshots from xwd read back as pixels; and
displays that no server answers on, for the show's faults at the start."""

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
import threading
import time

from e2e_common import Failure, ask_to_end, check, start

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024


# ---- The X server -------------------------------------------------------------

def client_env(display):
    """This script's environment for a client of `display` alone: no other
    desktop, no screensaver's window, and no session bus, as after ssh -X or
    in a bare X session, where a program that wants one may start its own."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XSCREENSAVER_WINDOW",
                        "DBUS_SESSION_BUS_ADDRESS")}
    env["DISPLAY"] = display
    return env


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
        deadline = time.monotonic() + 60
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
        ask_to_end(self.process)

    def _wait_ready(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=30).returncode == 0:
                return
            time.sleep(0.1)
        raise Failure(f"Xvfb on {self.display} did not become ready")

    def env(self):
        return client_env(self.display)

    def stopped(self):
        """Whether the server is stopped (SIGSTOP), as /proc tells."""
        return process_state(self.process.pid) == "T"

    def run(self, *command, seconds=60):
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

    def find_window(self, name="^Corvantis$", seconds=60):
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

    def xwd(self, window=None):
        """xwd's dump of the screen or of `window`, again where a window
        vanished while xwd walked the tree under its target (BadWindow ends
        xwd): the show's OpenGL look and SDL make and destroy windows of their
        own as the show starts, inside a screensaver's window too."""
        target = ["-root"] if window is None else ["-id", str(window)]
        for _ in range(20):
            result = subprocess.run(["xwd", "-silent", *target], env=self.env(),
                                    capture_output=True, timeout=60)
            if result.returncode == 0 or b"BadWindow" not in result.stderr:
                break
            time.sleep(0.05)
        check(result.returncode == 0, f"xwd failed: {result.stderr!r}")
        return result.stdout

    def screenshot(self, window=None):
        return Image.from_xwd(self.xwd(window))

    def raw_screenshot(self, window=None):
        return RawImage(self.xwd(window))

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


def process_state(pid):
    """The state /proc gives a process's main thread (R, S, D, T, Z...), or
    None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


def waiting_on_a_reply(pid):
    """Whether the process's main thread sleeps in poll or select, as Xlib
    does while it waits for the server's answer (between refreshes the show
    sleeps in nanosleep instead). Where /proc does not name the wait (a
    wchan of 0), that it sleeps is all there is to tell."""
    try:
        with open(f"/proc/{pid}/wchan") as source:
            wchan = source.read().strip()
    except OSError:
        return False
    if process_state(pid) != "S":
        return False
    return wchan == "0" or "poll" in wchan or "select" in wchan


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


# ---- Displays that do not answer ----------------------------------------------------

# Where the dead display and the silent ones are looked for.
DEAD_DISPLAYS, SILENT_DISPLAYS = 7919, 8951


def unused_display(number=DEAD_DISPLAYS):
    """A display number from `number` on that no X server listens on."""
    with open("/proc/net/unix") as sockets:
        taken = sockets.read()
    while f"/tmp/.X11-unix/X{number}" in taken or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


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

    def waiting(self, pid):
        """Whether `pid` has connected and sent its request (a connection
        setup, which every client sends first), and so waits for the answer
        that never comes."""
        for connection in list(self.accepted):
            credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                struct.calcsize("3i"))
            if struct.unpack("3i", credentials)[0] != pid:
                continue
            try:
                if connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT):
                    return True
            except BlockingIOError:
                pass
        return False

    def __exit__(self, *exc):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        for connection in self.accepted:
            connection.close()
        os.unlink(self.path)

    def env(self):
        return client_env(self.display)

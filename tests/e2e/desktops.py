# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The Wayland compositors of the desktops people run, beside sway
(sway_session.py), for the end-to-end scripts and benchmarks: mutter (GNOME),
KWin (KDE) and weston, each headless, each drawing with OpenGL in Mesa's
llvmpipe where there is no GPU, each run as an ordinary user as the sway
session is (compositors refuse root), with a home and XDG folders of the
session's own. Each can start an XWayland server for the X11 window.

Of these only weston gives screenshots (its screenshooter, with --debug):
mutter's and KWin's come through the desktop shell's own D-Bus interfaces,
which a headless compositor alone does not offer to any client."""

import os
import re
import shutil
import struct
import subprocess
import time
import zlib

from e2e_common import check, wait_for
from sway_session import START_SECONDS, Session

DBUS_PROGRAMS = ("dbus-daemon", "setpriv")


def missing(programs):
    """Which of `programs` are not installed."""
    return [name for name in programs if shutil.which(name) is None]


class BusSession(Session):
    """A compositor with a D-Bus session bus of its own (mutter sets its
    scale over it, KWin wants one), started with `command` and its log in
    the session's folder. Where `xwayland`, the compositor's XWayland
    display is learnt from a program the compositor starts itself, which
    writes its environment into the session's home."""

    NAME = "compositor"
    DISPLAY_NAME = "wayland-desktop"

    def __init__(self, size=(1920, 1080), scale=1, xwayland=False, programs=()):
        super().__init__(size=size, scale=scale, xwayland=xwayland, programs=programs)

    def start_bus(self):
        self.bus = os.path.join(self.runtime, "bus")
        self.log = open(os.path.join(self.folder, f"{self.NAME}.log"), "w")
        self.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    f"--address=unix:path={self.bus}"], env=self.base_env(), stdout=self.log,
                   stderr=subprocess.STDOUT, session=False)
        wait_for(lambda: os.path.exists(self.bus), START_SECONDS,
                 f"{self.NAME}'s D-Bus session bus")

    def env_writer(self):
        """A command line for the compositor to start: it writes its
        environment (XWayland's DISPLAY in it) to a file, then waits for the
        session to end, which removes the file (mutter ends with the program
        it started; KWin's is no child of its own)."""
        self.env_path = os.path.join(self.home, "compositor-env")
        return ["sh", "-c", 'env > "$0.new" && mv "$0.new" "$0" && '
                'while [ -e "$0" ]; do sleep 1; done', self.env_path]

    def compositor_log(self):
        self.log.flush()
        with open(os.path.join(self.folder, f"{self.NAME}.log")) as log:
            return log.read()[-3000:]

    def wait_socket(self):
        def ready():
            check(self.process.poll() is None,
                  f"{self.NAME} ended at start:\n{self.compositor_log()}")
            return os.path.exists(os.path.join(self.runtime, self.DISPLAY_NAME))
        wait_for(ready, START_SECONDS, f"{self.NAME}'s Wayland socket")

    def xwayland_display(self):
        check(self.xwayland, f"{self.NAME} was started without XWayland")
        wait_for(lambda: os.path.exists(self.env_path), START_SECONDS,
                 f"the environment of a program {self.NAME} started")
        with open(self.env_path) as env:
            names = dict(line.rstrip("\n").partition("=")[::2] for line in env if "=" in line)
        check(names.get("DISPLAY"), f"{self.NAME} gives its programs no DISPLAY")
        # mutter's XWayland takes only clients with its cookie.
        self.xauthority = names.get("XAUTHORITY")
        return names["DISPLAY"]

    def env(self, wayland=True, display=None, **more):
        env = super().env(wayland=False, display=display, **more)
        env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.bus}"
        if display and getattr(self, "xauthority", None):
            env["XAUTHORITY"] = self.xauthority
        if wayland:
            env["WAYLAND_DISPLAY"] = self.DISPLAY_NAME
        return env

    def screenshot(self):
        raise NotImplementedError(f"{self.NAME} headless gives no screenshots")


# ---- mutter ---------------------------------------------------------------------------

MUTTER_PROGRAMS = ("mutter", "gdbus") + DBUS_PROGRAMS
DISPLAY_CONFIG = ["--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                  "/org/gnome/Mutter/DisplayConfig", "--method"]


class MutterSession(BusSession):
    """mutter, headless on one virtual monitor of `size` physical pixels at
    `scale`, set over its DisplayConfig interface. By default in its
    physical layout, as GNOME ships it, where only whole scales are
    offered; with `fractional`, with the experimental feature
    `scale-monitor-framebuffer` set in the session's own settings (a
    keyfile in its XDG_CONFIG_HOME), in its logical layout with fractional
    scales."""

    NAME = "mutter"
    DISPLAY_NAME = "wayland-mutter"

    def __init__(self, fractional=False, **options):
        super().__init__(**options)
        self.fractional = fractional

    def base_env(self):
        env = super().base_env()
        env["GSETTINGS_BACKEND"] = "keyfile"
        return env

    def _settings(self):
        folder = self.home
        for part in (".config", "glib-2.0", "settings"):
            folder = os.path.join(folder, part)
            if not os.path.isdir(folder):
                os.mkdir(folder)
                self._own(folder, 0o700)
        path = os.path.join(folder, "keyfile")
        features = "['scale-monitor-framebuffer']" if self.fractional else "@as []"
        with open(path, "w") as keyfile:
            keyfile.write(f"[org/gnome/mutter]\nexperimental-features={features}\n")
        self._own(path, 0o600)

    def __enter__(self):
        self._prepare()
        self._settings()
        self.start_bus()
        width, height = self.size
        command = ["mutter", "--headless", "--wayland", f"--virtual-monitor={width}x{height}",
                   f"--wayland-display={self.DISPLAY_NAME}"]
        command += ["--", *self.env_writer()] if self.xwayland else ["--no-x11"]
        self.process = self.start(command, stdout=self.log, stderr=subprocess.STDOUT)

        def answers():
            check(self.process.poll() is None,
                  f"mutter ended at start:\n{self.compositor_log()}")
            return self.display_config("GetCurrentState", check_status=False) is not None
        wait_for(answers, START_SECONDS, "mutter's DisplayConfig on the bus")
        self.wait_socket()
        self.set_scale(self.scale)
        return self

    def set_scale(self, scale):
        """The monitor at `scale`, as a user sets it in the display
        settings: a scale mutter itself offers for the monitor's mode."""
        width, height = self.size
        state = self.display_config("GetCurrentState")
        serial = re.match(r"\(uint32 (\d+),", state)
        check(serial, f"mutter's state: {state[:200]}")
        mode = re.search(rf"\('({width}x{height}@[\d.]+)', {width}, {height}, [\d.]+, "
                         r"([\d.]+), \[([\d., ]*)\]", state)
        check(mode, f"mutter's virtual monitor has no mode {width}x{height}: {state[:400]}")
        offered = [float(s) for s in mode.group(3).split(",") if s.strip()]
        check(any(abs(s - scale) < 0.01 for s in offered),
              f"mutter offers scales {offered} for {mode.group(1)}, not {scale}")
        exact = min(offered, key=lambda s: abs(s - scale))
        self.display_config("ApplyMonitorsConfig", serial.group(1), "1",
                            f"[(0, 0, {exact!r}, 0, true, [('Meta-0', '{mode.group(1)}', {{}})])]",
                            "{}")
        wait_for(lambda: f"[(0, 0, {exact!r}," in self.display_config("GetCurrentState"),
                 START_SECONDS, f"mutter's monitor at scale {scale}")
        self.scale = exact

    def logical_size(self):
        """The monitor's size in the compositor's logical units: in the
        logical layout the physical size over the scale; in the physical
        layout mutter's surfaces are as large as the whole scale makes
        them, the same."""
        width, height = self.size
        return round(width / self.scale), round(height / self.scale)

    def display_config(self, method, *arguments, check_status=True):
        """A call of mutter's DisplayConfig over the session bus: its reply,
        or None where it failed and `check_status` is false."""
        result = self.run("gdbus", "call", "--session", *DISPLAY_CONFIG,
                          f"org.gnome.Mutter.DisplayConfig.{method}", *arguments,
                          check_status=check_status)
        return result.stdout.decode() if result.returncode == 0 else None


# ---- KWin -----------------------------------------------------------------------------

KWIN_PROGRAMS = ("kwin_wayland",) + DBUS_PROGRAMS


class KwinSession(BusSession):
    """KWin, headless (its virtual backend) on one output of `size` physical
    pixels at `scale`: KWin takes the output's size in logical units. Its
    binary carries a file capability that a sandbox may not grant, and
    then does not start at all; the session runs a copy, which has none."""

    NAME = "kwin"
    DISPLAY_NAME = "wayland-kwin"

    def __enter__(self):
        self._prepare()
        kwin = os.path.join(self.bin, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        os.chmod(kwin, 0o755)
        self.start_bus()
        width, height = self.logical_size()
        command = [kwin, "--virtual", "--width", str(width), "--height", str(height),
                   "--scale", str(self.scale), "--socket", self.DISPLAY_NAME,
                   "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"]
        if self.xwayland:
            command += ["--xwayland", " ".join(f"'{part}'" for part in self.env_writer())]
        self.process = self.start(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_socket()
        return self

    def logical_size(self):
        width, height = self.size
        return round(width / self.scale), round(height / self.scale)


# ---- weston ---------------------------------------------------------------------------

WESTON_PROGRAMS = ("weston", "weston-screenshooter", "setpriv")
XSERVER_DISPLAY = re.compile(r"xserver listening on display (:\d+)")


class PngImage:
    """A screenshot from weston's screenshooter (an 8-bit RGB or RGBA PNG),
    with rows as blue, green, red bytes like the other screenshots, for
    show_pictures' Ring to compare."""

    def __init__(self, data):
        check(data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file")
        at, chunks, header = 8, [], None
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                chunks.append(body)
            at += 12 + length
        self.width, self.height, depth, colour, _, _, interlace = header
        check(depth == 8 and colour in (2, 6) and interlace == 0,
              f"a PNG of depth {depth}, colour type {colour}, interlace {interlace}")
        channels = 3 if colour == 2 else 4
        raw = zlib.decompress(b"".join(chunks))
        stride = self.width * channels
        rows, previous = [], bytearray(stride)
        for y in range(self.height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            self._unfilter(kind, line, previous, channels)
            rgb = line if channels == 3 else bytearray(b for i, b in enumerate(line)
                                                        if i % 4 != 3)
            bgr = bytearray(rgb)
            bgr[0::3], bgr[2::3] = rgb[2::3], rgb[0::3]
            rows.append(bytes(bgr))
            previous = line
        self._rows = rows

    @staticmethod
    def _unfilter(kind, line, previous, step):
        if kind == 0:
            return
        for i in range(len(line)):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            else:
                corner = previous[i - step] if i >= step else 0
                guess = left + up - corner
                near = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                           (abs(guess - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 0xFF

    def row(self, y, x=0, width=None):
        width = self.width - x if width is None else width
        return self._rows[y][x * 3:(x + width) * 3]


class WestonSession(Session):
    """weston, headless with its OpenGL renderer (its pixman renderer shows
    full-screen shm surfaces black in screenshots), one output of `size`
    physical pixels at the whole `scale`: weston takes the size in logical
    units. With --debug, so that its screenshooter serves any client."""

    NAME = "weston"
    DISPLAY_NAME = "wayland-weston"

    def __enter__(self):
        self._prepare()
        width, height = self.logical_size()
        self.log_path = os.path.join(self.folder, "weston.log")
        self.log = open(self.log_path, "w")
        command = ["weston", "--backend=headless-backend.so", "--use-gl", f"--width={width}",
                   f"--height={height}", f"--scale={self.scale}", "--idle-time=0", "--debug",
                   f"--socket={self.DISPLAY_NAME}"]
        if self.xwayland:
            command.append("--xwayland")
        self.process = self.start(command, env=self.base_env(), stdout=self.log,
                                  stderr=subprocess.STDOUT, session=False)

        def ready():
            check(self.process.poll() is None, f"weston ended at start:\n{self.weston_log()}")
            return os.path.exists(os.path.join(self.runtime, self.DISPLAY_NAME)) and \
                "launching '/usr/lib" in self.weston_log() and \
                (not self.xwayland or XSERVER_DISPLAY.search(self.weston_log()))
        wait_for(ready, START_SECONDS, "weston's Wayland socket")
        return self

    def weston_log(self):
        self.log.flush()
        with open(self.log_path) as log:
            return log.read()

    def logical_size(self):
        width, height = self.size
        return width // self.scale, height // self.scale

    def env(self, wayland=True, display=None, **more):
        env = super().env(wayland=False, display=display, **more)
        if wayland:
            env["WAYLAND_DISPLAY"] = self.DISPLAY_NAME
        return env

    def xwayland_display(self):
        found = XSERVER_DISPLAY.search(self.weston_log())
        check(found, "weston started no XWayland")
        return found.group(1)

    def screenshot(self):
        """The output's physical pixels, through weston-screenshooter, which
        writes a PNG into its working folder."""
        folder = os.path.join(self.home, f"shot-{time.monotonic_ns()}")
        os.mkdir(folder)
        self._own(folder, 0o700)
        command = self.command(["weston-screenshooter"])
        result = subprocess.run(command, env=self.env(), cwd=folder, capture_output=True,
                                timeout=30)
        check(result.returncode == 0, f"weston-screenshooter failed: {result.stderr!r}")
        names = [n for n in os.listdir(folder) if n.endswith(".png")]
        check(names, f"weston-screenshooter wrote no PNG: {result.stderr!r}")
        with open(os.path.join(folder, names[0]), "rb") as png:
            image = PngImage(png.read())
        shutil.rmtree(folder, ignore_errors=True)
        return image

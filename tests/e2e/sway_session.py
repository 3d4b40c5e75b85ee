# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""A Wayland session for the end-to-end scripts and benchmarks: sway,
headless and rendering with pixman (no GPU), run as an ordinary user, which
sway insists on, with grim for screenshots at the output's physical pixels,
wtype for keys and swaymsg for everything else.

Run as root (as CI does), the session and every program in it run as
`nobody`, with a home and runtime folder of that user's own and a copy of
the programs under test where that user can read and run them. Either way
the session's programs have a home of the session's own, their XDG folders
in it, so that nothing they keep lands in a real user's home."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

from e2e_common import ask_to_end, check, start, stop

PROGRAMS = ("sway", "swaymsg", "grim", "wtype", "setpriv")

# The XDG folders, named inside the session's home, each below it. Named, not
# left to their defaults: Mesa (Xwayland's, say) takes the home the password
# file names for its shader cache where XDG_CACHE_HOME is not set, not $HOME,
# and that is the real home of the user the session runs as.
XDG_HOMES = {"XDG_CONFIG_HOME": ".config", "XDG_CACHE_HOME": ".cache",
             "XDG_DATA_HOME": ".local/share", "XDG_STATE_HOME": ".local/state"}

# Bounds on the waits for the session's servers: each wait ends as soon as
# what it waits for is there, so that a bound is room for a busy machine.
START_SECONDS = 30


def missing_programs():
    """The programs a session needs that are not installed."""
    return [name for name in PROGRAMS if shutil.which(name) is None]


class PpmImage:
    """A screenshot from grim's PPM output, with rows as blue, green, red
    bytes like x_server's RawImage, for show_pictures' Ring to compare."""

    def __init__(self, data):
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        check(fields[0] == b"P6" and fields[3] == b"255", f"not an 8-bit PPM: {fields}")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = data[at + 1:]
        check(len(self.data) >= self.width * self.height * 3, "PPM image data too short")

    def row(self, y, x=0, width=None):
        width = self.width - x if width is None else width
        begin = (y * self.width + x) * 3
        rgb = self.data[begin:begin + width * 3]
        bgr = bytearray(rgb)
        bgr[0::3], bgr[2::3] = rgb[2::3], rgb[0::3]
        return bytes(bgr)


class Session:
    """sway on a headless output of `size` at `scale`, with XWayland where
    `xwayland` says. `programs` are copied into the session's folder; their
    copies are in `self.programs` by name."""

    def __init__(self, size=(1920, 1080), scale=1, xwayland=False, programs=()):
        self.size, self.scale, self.xwayland = size, scale, xwayland
        self.sources = programs
        self.programs = {}
        self.folder = None
        self.process = None
        self.started = []
        self.as_root = os.geteuid() == 0

    # ---- Setting up and ending --------------------------------------------------

    def _own(self, path, mode):
        os.chmod(path, mode)
        if self.as_root:
            os.chown(path, self.uid, self.gid)

    def _prepare(self):
        """The session's folders and its copies of the programs under test,
        for any compositor."""
        if self.as_root:
            import pwd
            user = pwd.getpwnam("nobody")
            self.uid, self.gid = user.pw_uid, user.pw_gid
        self.folder = tempfile.mkdtemp(prefix="corvantis-sway-")
        os.chmod(self.folder, 0o755)
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        self.bin = os.path.join(self.folder, "bin")
        for folder in (self.home, self.runtime):
            os.mkdir(folder)
            self._own(folder, 0o700)
        for below in XDG_HOMES.values():
            folder = self.home
            for part in below.split("/"):
                folder = os.path.join(folder, part)
                if not os.path.isdir(folder):
                    os.mkdir(folder)
                    self._own(folder, 0o700)
        os.mkdir(self.bin)
        os.chmod(self.bin, 0o755)
        for source in self.sources:
            copy = os.path.join(self.bin, os.path.basename(source))
            shutil.copy(source, copy)
            os.chmod(copy, 0o755)
            self.programs[os.path.basename(source)] = copy

    def __enter__(self):
        self._prepare()
        config = os.path.join(self.home, "config")
        width, height = self.size
        with open(config, "w") as out:
            out.write(f"output HEADLESS-1 resolution {width}x{height} scale {self.scale}\n")
            out.write(f"xwayland {'enable' if self.xwayland else 'disable'}\n")
            out.write("default_border none\nfocus_on_window_activation focus\n")
        self._own(config, 0o600)
        env = self.base_env()
        env.update(WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        self.log = open(os.path.join(self.folder, "sway.log"), "w")
        self.process = self.start(["sway", "-c", config], env=env, stdout=self.log,
                                  stderr=subprocess.STDOUT, session=False)
        deadline = time.monotonic() + START_SECONDS
        while True:
            sockets = [name for name in os.listdir(self.runtime) if name.startswith("sway-ipc")]
            ready = sockets and os.path.exists(os.path.join(self.runtime, "wayland-1"))
            if ready and self.swaymsg("-t", "get_version", check_status=False).returncode == 0:
                self.swaysock = os.path.join(self.runtime, sockets[0])
                break
            check(self.process.poll() is None, f"sway ended at start:\n{self.sway_log()}")
            check(time.monotonic() < deadline, f"sway did not come up:\n{self.sway_log()}")
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.started):
            if process is self.process:
                # Asked first, so that XWayland's socket and lock go with it.
                ask_to_end(process)
            stop(process)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def sway_log(self):
        self.log.flush()
        with open(os.path.join(self.folder, "sway.log")) as log:
            return log.read()[-3000:]

    # ---- Running programs in it ----------------------------------------------------

    def base_env(self):
        """The environment every program in the session starts from: the
        session's home and its XDG folders in it, its runtime folder."""
        env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin",
               "LANG": "C.UTF-8"}
        env.update({name: os.path.join(self.home, below) for name, below in XDG_HOMES.items()})
        return env

    def sanitizer_env(self):
        """The sanitizers' options of this script's environment, for a show
        built with them: a suppressions file they name is copied where the
        session's user can read it."""
        env = {}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name not in os.environ:
                continue
            options = []
            for option in os.environ[name].split(":"):
                key, _, value = option.partition("=")
                if key == "suppressions" and value:
                    copy = os.path.join(self.folder, f"{name.lower()}.supp")
                    shutil.copy(value, copy)
                    os.chmod(copy, 0o644)
                    option = f"suppressions={copy}"
                options.append(option)
            env[name] = ":".join(options)
        return env

    def env(self, wayland=True, display=None, **more):
        """The environment of a program in the session: WAYLAND_DISPLAY, and
        DISPLAY where given (XWayland's)."""
        env = self.base_env()
        env.update(self.sanitizer_env())
        if wayland:
            env["WAYLAND_DISPLAY"] = "wayland-1"
        if display:
            env["DISPLAY"] = display
        if hasattr(self, "swaysock"):
            env["SWAYSOCK"] = self.swaysock
        env.update(more)
        return env

    def command(self, command):
        if not self.as_root:
            return list(command)
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                "--"] + list(command)

    def start(self, command, env=None, session=True, **options):
        """Starts `command` as the session's user; it is ended with the
        session. (Changing user clears the death signal, so the session ends
        its programs itself.) It starts in the session's home: the test's own
        folder may be one the session's user cannot enter (a tree under
        /root), and a terminal would fail to start its shell there."""
        env = self.env() if env is None and session else env
        options.setdefault("cwd", self.home)
        process = start(self.command(command), env=env, death=signal.SIGTERM, **options)
        self.started.append(process)
        return process

    def run(self, *command, env=None, seconds=20, check_status=True):
        result = subprocess.run(self.command(command), env=env or self.env(), cwd=self.home,
                                capture_output=True, timeout=seconds)
        if check_status:
            check(result.returncode == 0, f"{command[0]} failed ({result.returncode}): "
                  f"{result.stderr.decode(errors='replace')}")
        return result

    def swaymsg(self, *arguments, check_status=True):
        env = self.env()
        if not hasattr(self, "swaysock"):
            sockets = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc")]
            if not sockets:
                return subprocess.CompletedProcess(arguments, 1, b"", b"")
            env["SWAYSOCK"] = os.path.join(self.runtime, sockets[0])
        return self.run("swaymsg", *arguments, env=env, check_status=check_status)

    def command_ok(self, *arguments):
        """A sway command, which must succeed."""
        result = self.swaymsg(*arguments)
        replies = json.loads(result.stdout)
        check(all(reply.get("success") for reply in replies),
              f"swaymsg {' '.join(arguments)}: {replies}")

    def xwayland_display(self):
        """The DISPLAY sway gives the programs it starts: its XWayland's."""
        path = os.path.join(self.home, "display")
        self.command_ok("exec", f"echo $DISPLAY > {path}")
        wait_for_file = time.monotonic() + START_SECONDS
        while not (os.path.exists(path) and os.path.getsize(path) > 0):
            check(time.monotonic() < wait_for_file, "sway's exec wrote no DISPLAY")
            time.sleep(0.05)
        with open(path) as display:
            value = display.read().strip()
        check(value, "sway gives its programs no DISPLAY (is Xwayland installed?)")
        return value

    # ---- Looking at it ----------------------------------------------------------------

    def windows(self):
        """The show's windows in sway's tree: (shell, fullscreen_mode, node)."""
        tree = json.loads(self.swaymsg("-t", "get_tree").stdout)
        found = []

        def walk(node):
            if node.get("app_id") == "corvantis" or node.get("name") == "Corvantis":
                found.append((node.get("shell"), node.get("fullscreen_mode"), node))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return found

    def window(self, seconds=START_SECONDS):
        """The show's one window, once it is mapped."""
        deadline = time.monotonic() + seconds
        while True:
            windows = [w for w in self.windows() if w[2].get("visible") or w[0] == "xwayland"]
            if windows:
                return windows[0]
            check(time.monotonic() < deadline, f"no window of the show within {seconds} s")
            time.sleep(0.1)

    def output(self):
        outputs = json.loads(self.swaymsg("-t", "get_outputs").stdout)
        return outputs[0]

    def screenshot(self):
        result = self.run("grim", "-t", "ppm", "-", seconds=30)
        return PpmImage(result.stdout)

    def type(self, *arguments):
        """wtype with these arguments: its own virtual keyboard and keymap.
        sway 1.7 drops a key that follows the new keymap at once, now and
        then, so wtype waits a moment first."""
        self.run("wtype", "-s", "100", *arguments)

    def xwayland_pid(self, display):
        """The Xwayland serving `display` (sway starts it in a process of
        its own, no child of sway's)."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
            except (FileNotFoundError, ProcessLookupError):
                continue
            if arguments and os.path.basename(arguments[0]) == b"Xwayland" and \
                    display.encode() in arguments:
                return int(entry)
        return None

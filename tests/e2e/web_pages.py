# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the browser tests of the web page share, whatever the browser: the
page's server, with files it can be told to refuse; the browser's home
inside its temporary profile, and the end of every process it started; the
look that the page went on; the ways the page can fail to start, each with
what the page must say; and the look at the text screen."""

import ctypes
import functools
import http.server
import os
import signal
import socket
import threading
import time

from e2e_common import check

# ---- The page's server ---------------------------------------------------------------


class PageServer:
    """DIR on an unused port of 127.0.0.1, from a thread of this script. Each
    name in `missing` is answered 404; for each name in `dropped` the
    connection closes with no answer at all, a network error to the page.
    `requests` lists the paths asked for."""

    def __init__(self, directory, missing=(), dropped=()):
        requests = self.requests = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def send_head(self):
                name = self.path.split("?")[0].rsplit("/", 1)[-1]
                requests.append(self.path)
                if name in dropped:
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return None
                if name in missing:
                    self.send_error(404)
                    return None
                return super().send_head()

        handler = functools.partial(Handler, directory=directory)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        # The server looks whether it is told to stop at this interval: the
        # default half second would be waited out at every case's end.
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"poll_interval": 0.05}, daemon=True)

    def __enter__(self):
        self.thread.start()
        return f"http://127.0.0.1:{self.server.server_address[1]}/index.html"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


# ---- The browser's home ----------------------------------------------------------

# Whatever the desktop the script runs on lends its programs: none of it is
# the headless browser's.
DESKTOP = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")


def browser_environment(profile):
    """The environment of a browser whose temporary profile is the folder
    `profile`: the home and every XDG folder inside it, so that what the
    browser keeps beside its profile (Chromium's crash reports under the
    configuration folder, Firefox's too, its cache folder and an empty
    Downloads) goes with the profile, whoever runs the script and wherever
    HOME points. Neither the display nor the session bus of a desktop the
    script may run on: a headless browser needs neither, and so nothing it
    starts runs on the user's desktop or in their session (a keyring that
    would write in the real home, say). The bus named is a socket that is
    not there, so that no bus is started for it either."""
    home = os.path.join(profile, "home")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    environment = {name: value for name, value in os.environ.items() if name not in DESKTOP}
    environment.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": runtime,
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
    })
    return environment


# ---- The browser's processes --------------------------------------------------------

def _stat(pid):
    """(state, process group, start time) of the process `pid`; None where
    there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return fields[0], int(fields[2]), int(fields[19])


def _processes(wanted):
    """{pid: start time} of the processes for which `wanted(pid, stat)`."""
    found = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            stat = _stat(int(name))
            if stat and wanted(int(name), stat):
                found[int(name)] = stat[2]
    return found


def helpers_of(process, profile):
    """{pid: start time} of the processes the browser `process` started that
    left its process group: programs of its own installation (beside its
    executable) that name its profile or its process (Chromium's crash
    handlers name the one, Firefox's crash helper the other). They outlive
    the browser a moment. To be looked for once the browser is up."""
    try:
        installation = os.path.dirname(os.readlink(f"/proc/{process.pid}/exe"))
    except OSError:
        return {}
    marks = (profile.encode(), str(process.pid).encode())

    def started_by_it(pid, stat):
        if stat[1] == process.pid:
            return False
        try:
            if os.path.dirname(os.readlink(f"/proc/{pid}/exe")) != installation:
                return False
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")[1:]
        except OSError:
            return False
        return marks[1] in arguments or any(marks[0] in argument for argument in arguments)
    return _processes(started_by_it)


_PR_SET_CHILD_SUBREAPER = 36


def adopt_orphans():
    """Makes this script the subreaper of what it starts, as e2e_common.run_case
    does for a case: what a browser leaves as it ends then falls to the
    script, which reaps it (end_browser), and not to init, which need not
    reap it at once. For the benchmark too, which runs no case."""
    ctypes.CDLL(None).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def ended_within(process, seconds):
    """Whether the browser `process` ended within `seconds`. It is left
    unreaped, so that the number of its group names no other group while
    the rest of the group is ended (end_browser)."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            if os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT):
                return True
        except ChildProcessError:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)


def end_browser(process, helpers):
    """Ends the browser `process`, its process group and its `helpers`
    (helpers_of), and reaps whichever of them fell to this script: the
    script is the subreaper of what it starts (adopt_orphans), so what the
    browser leaves becomes the script's, and unreaped it would be left for
    init when the script ends."""
    group = _processes(lambda pid, stat: stat[1] == process.pid)
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except OSError:
        pass
    for pid, started in helpers.items():
        stat = _stat(pid)
        if stat and stat[2] == started:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    process.wait(timeout=10)
    deadline = time.monotonic() + 10
    for pid in {**group, **helpers}:
        while pid != process.pid:
            try:
                if os.waitpid(pid, os.WNOHANG)[0] or time.monotonic() >= deadline:
                    break
            except ChildProcessError:
                break  # not this script's: its parent reaps it
            time.sleep(0.01)


# ---- The page went on ------------------------------------------------------------

# Resolves once the page has drawn the given number of frames more and
# then run a task of its own after them: whatever it had queued when asked
# (a promise's rejection and its report, the handler of a load that ended,
# a timer due meanwhile) has run by then. The look that proves the page
# went on past a moment, before a check that nothing came after it.
TURNED_OVER = """new Promise(done => {
    let left = %d;
    const frame = () => --left > 0 ? requestAnimationFrame(frame) : setTimeout(done, 0);
    requestAnimationFrame(frame); })"""
SETTLING_FRAMES = 10


# ---- The ways the page cannot start ------------------------------------------------

SERVE = "Serve the folder make web builds: make web-serve"
RELOAD = "Reload the page to start again"

# For each way: what the server refuses, whether the page is opened as a
# file or in a browser without WebAssembly, the lines under "Illegal function
# call", and the files whose requests fail (corvantis.js twice: the script
# element, then the look at why).
LOAD_FAILURES = {
    "wasm_missing": dict(missing=["corvantis.wasm"], failed=["corvantis.wasm"],
                         lines=["corvantis.wasm did not load: the server answered 404", SERVE]),
    "wasm_network": dict(dropped=["corvantis.wasm"], failed=["corvantis.wasm"],
                         lines=["corvantis.wasm did not load: the connection failed", RELOAD]),
    "js_missing": dict(missing=["corvantis.js"], failed=["corvantis.js", "corvantis.js"],
                       lines=["corvantis.js did not load: the server answered 404", SERVE]),
    "file_url": dict(file=True,
                     lines=["The page is a file here, and browsers run it only over HTTP",
                            "Serve it with make web-serve, then open http://127.0.0.1:8000/"]),
    "no_webassembly": dict(no_wasm=True,
                           lines=["This browser runs no WebAssembly, which the show is made of",
                                  "Turn WebAssembly on, or open the page in another browser"]),
}

# What the page shows.
SHOWN = """({
    canvas: getComputedStyle(document.getElementById('screen')).display,
    text: document.getElementById('text-screen').textContent,
    textShown: getComputedStyle(document.getElementById('text-screen')).display,
    controls: getComputedStyle(document.getElementById('touch-controls')).display})"""

# True once the text screen shows something.
TEXT_SHOWN = "document.getElementById('text-screen').textContent.length > 0"


def check_failure_shown(shown, lines, what):
    """`shown` (SHOWN's value) is the text screen alone with "Illegal
    function call" and `lines`."""
    check(shown["canvas"] == "none" and shown["textShown"] == "block",
          f"{what}: the page shows {shown}")
    got = shown["text"].rstrip("\n").split("\n")
    check(got == ["Illegal function call", *lines], f"{what}: the text screen says {got}")


def check_requests(failed, expected, what):
    """`failed` lists the URLs of the requests that failed; `expected` the
    file names that should have, as many times each."""
    names = sorted(url.split("?")[0].rsplit("/", 1)[-1] for url in failed)
    check(names == sorted(expected), f"{what}: failed requests {failed}, wanted {expected}")

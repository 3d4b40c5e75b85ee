# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""Headless Chromium for the web page's tests and its benchmark: a fresh
profile, one page, driven through the DevTools protocol over a pipe
(--remote-debugging-pipe: the protocol's JSON messages, each ended by a NUL
byte, on file descriptors 3 and 4), so that nothing but the script and the
browser take part; its screenshots decoded from PNG. Its home is in its
profile, which goes when it does."""

import base64
import ctypes
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

from e2e_common import Failure, check, wait_for
from web_pages import (SETTLING_FRAMES, TURNED_OVER, adopt_orphans, browser_environment,
                       check_requests, end_browser, ended_within, helpers_of)

WINDOW_WIDTH, WINDOW_HEIGHT = 1400, 1100


# ---- A PNG decoder, for the browser's screenshots ----------------------------------

def decode_png(data):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "screenshot: not a PNG")
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, chunk = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if chunk == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and kind in (2, 6) and interlace == 0, "screenshot: unusual PNG")
        elif chunk == b"IDAT":
            idat += body
        at += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind_of_filter == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind_of_filter == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(row[x * channels:x * channels + 3]) for x in range(width)])
        previous = row
    return width, height, rows


# ---- The browser ---------------------------------------------------------------------------

# The page's own code runs after these, each in every new document.
# No WebGL, or no canvas context at all:
REFUSE_CONTEXTS = """(() => {
  const original = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function(type, options) {
    return (%s) ? null : original.call(this, type, options);
  };
})();"""
# WebGL that names a GPU as its renderer, though SwiftShader draws it: the
# page's WebGL path, which it takes only on a GPU.
HARDWARE_RENDERER = """(() => {
  const original = WebGLRenderingContext.prototype.getParameter;
  WebGLRenderingContext.prototype.getParameter = function(name) {
    return name === 0x9246 ? 'A GPU of the tests' : original.call(this, name);
  };
})();"""


class NoSandbox(Failure):
    """Chromium found no sandbox it can use here (unprivileged user
    namespaces turned off, and no setuid helper), and the script lets it run
    without one only as root, where the sandbox cannot be had anyway."""


def sandbox_refusal(log_path):
    """What Chromium said in its log of having no usable sandbox; None if it
    said no such thing."""
    try:
        with open(log_path, errors="replace") as log:
            for line in log:
                if "No usable sandbox" in line:
                    return line[line.index("No usable sandbox"):].strip()
    except OSError:
        pass
    return None


class Browser:
    """Headless Chromium with a fresh profile, one page, the DevTools protocol
    on a pipe. Without a GPU: WebGL is SwiftShader, the software Vulkan
    behind ANGLE, and the compositor draws in software unless
    `gpu_compositing` lets it draw through SwiftShader too. `webgl=False`
    and `no_canvas` take contexts away from the page, `hardware_webgl` makes
    SwiftShader's WebGL name a GPU, `no_wasm` leaves the page without
    WebAssembly. Every request the page makes is logged;
    on the way out the case fails if one failed other than those named in
    `expected_failures` (file names). As root it runs without its sandbox;
    any other user gets the sandbox, or NoSandbox where Chromium has none."""

    def __init__(self, chromium, webgl=True, no_canvas=False, hardware_webgl=False,
                 no_wasm=False, gpu_compositing=False):
        self.chromium = chromium
        self.webgl = webgl
        self.no_canvas = no_canvas
        self.hardware_webgl = hardware_webgl
        self.no_wasm = no_wasm
        self.gpu_compositing = gpu_compositing
        self.expected_failures = []
        self.process = None
        self.profile = None
        self.log = None
        self.helpers = {}
        self.to_browser = self.from_browser = None
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="corvantis-chromium-")
        adopt_orphans()
        try:
            return self._start()
        except BaseException:
            refusal = sandbox_refusal(os.path.join(self.profile, "chromium.log"))
            self._end()
            if refusal:
                raise NoSandbox("Chromium has no sandbox it can use here, and runs without "
                                f"one only as root. It says: {refusal}")
            raise

    def _start(self):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def pipes_on_3_and_4():
            # Copies first, so that neither end is overwritten by the other.
            read_end, write_end = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
            os.setsid()
            # Gone with this script, however it ends.
            ctypes.CDLL(None).prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG

        flags = [
            "--headless=new", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-default-apps", "--mute-audio", "--disable-breakpad",
            "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
            # Refreshes at the display's pace even though no one looks.
            "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
            "--disable-backgrounding-occluded-windows",
            f"--window-size={WINDOW_WIDTH},{WINDOW_HEIGHT}",
        ]
        if not self.gpu_compositing:
            flags.append("--disable-gpu")
        if self.no_wasm:
            # V8 without its compilers, as some browsers' strictest security
            # settings run it, has no WebAssembly.
            flags.append("--js-flags=--jitless")
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root.
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.process = subprocess.Popen([self.chromium, *flags, "about:blank"],
                                        preexec_fn=pipes_on_3_and_4, close_fds=False,
                                        env=browser_environment(self.profile),
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(to_browser_read)
        os.close(from_browser_write)
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.helpers = helpers_of(self.process, self.profile)
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Network.enable")
        self.call("Emulation.setFocusEmulationEnabled", {"enabled": True})
        scripts = []
        if self.no_canvas:
            scripts.append(REFUSE_CONTEXTS % "true")
        elif not self.webgl:
            scripts.append(REFUSE_CONTEXTS % "/webgl/i.test(String(type))")
        if self.hardware_webgl:
            scripts.append(HARDWARE_RENDERER)
        for source in scripts:
            self.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        return self

    def failed_requests(self):
        """The URLs of the requests that failed so far: no answer, or an HTTP
        error status."""
        urls, failed = {}, []
        for event in self.events:
            params = event.get("params", {})
            method = event.get("method")
            if method == "Network.requestWillBeSent":
                urls[params["requestId"]] = params["request"]["url"]
            elif method == "Network.responseReceived" and params["response"]["status"] >= 400:
                failed.append(params["response"]["url"])
            elif method == "Network.loadingFailed" and not params.get("canceled"):
                failed.append(urls.get(params["requestId"], params["requestId"]))
        return failed

    def errors(self):
        """What the page threw or logged as an error so far."""
        found = []
        for event in self.events:
            params = event.get("params", {})
            if event.get("method") == "Runtime.exceptionThrown":
                found.append(params.get("exceptionDetails", {}).get("exception", {})
                             .get("description", str(params)))
            elif (event.get("method") == "Runtime.consoleAPICalled" and
                  params.get("type") in ("error", "assert")):
                found.append(" ".join(str(a.get("value", a.get("description")))
                                      for a in params.get("args", [])))
        return found

    def requests_open(self):
        """The URLs of the requests the page made so far that have neither
        finished nor failed."""
        open_now = {}
        for event in self.events:
            params = event.get("params", {})
            method = event.get("method")
            if method == "Network.requestWillBeSent":
                open_now[params["requestId"]] = params["request"]["url"]
            elif method in ("Network.loadingFinished", "Network.loadingFailed"):
                open_now.pop(params["requestId"], None)
        return list(open_now.values())

    def settle(self, what, seconds=60):
        """Returns once every request the page made has ended and the page
        has gone on for some frames and a task after that: before a check
        that nothing came after a moment."""
        def quiet():
            self.evaluate("0")  # takes in what the browser sent before
            return not self.requests_open()
        wait_for(quiet, seconds, f"{what}: the page's requests ending", interval=0.05)
        self.evaluate(TURNED_OVER % SETTLING_FRAMES, seconds)

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.evaluate("0")  # takes in what the browser sent before
            errors = self.errors() if kind is None else []
            failed = self.failed_requests() if kind is None else []
        finally:
            try:
                self._send("Browser.close", {}, None)
                ended_within(self.process, 5)
            except OSError:
                pass
            self._end()
        check(not errors, f"the page reported errors: {errors}")
        if kind is None:
            check_requests(failed, self.expected_failures, "the page's requests")

    def _end(self):
        """Ends the browser, however far it got, and removes its profile."""
        if self.process is not None:
            # Its renderer and GPU processes and crash handlers too, and
            # whichever of them outlive a browser that closed.
            end_browser(self.process, self.helpers)
        for fd in (self.to_browser, self.from_browser):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass
        if self.log:
            self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _send(self, method, params, session):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def call(self, method, params=None, seconds=30, browser_level=False):
        session = None if browser_level or method.startswith("Target.") else self.session
        wanted = self._send(method, params or {}, session)
        deadline = time.monotonic() + seconds
        while True:
            while b"\0" in self.buffer:
                text, self.buffer = self.buffer.split(b"\0", 1)
                message = json.loads(text)
                if message.get("id") == wanted:
                    if "error" in message:
                        raise Failure(f"{method}: {message['error']}")
                    return message.get("result", {})
                self.events.append(message)
            left = deadline - time.monotonic()
            check(left > 0, f"{method}: no answer from the browser in {seconds} s")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                data = os.read(self.from_browser, 1 << 20)
                check(data, f"{method}: the browser went away")
                self.buffer += data

    def evaluate(self, expression, seconds=30):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True, "timeout": seconds * 1000},
                           seconds=seconds + 5)
        if "exceptionDetails" in result:
            raise Failure(f"in the page: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", {"url": url})

    def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = self.evaluate(f"(() => {{ try {{ return {expression}; }} catch (e) {{ return null; }} }})()")
            if value:
                return value
            time.sleep(0.05)
        raise Failure(f"{what}: not within {seconds} s")

    # Key presses as a keyboard makes them: keyDown, with the character it
    # types where it types one, then keyUp.
    MODIFIERS = {"Alt": 1, "Control": 2, "Meta": 4, "Shift": 8}

    def press(self, key, code, key_code, modifiers=(), text=None):
        bits = sum(self.MODIFIERS[m] for m in modifiers)
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code,
                "modifiers": bits}
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": key_code,
                                             "nativeVirtualKeyCode": key_code, "modifiers": bits})

    def letter(self, letter, modifiers=()):
        plain = not modifiers or modifiers == ("Shift",)
        typed = letter.upper() if "Shift" in modifiers else letter
        self.press(typed, f"Key{letter.upper()}", ord(letter.upper()), modifiers,
                   text=typed if plain else None)

    def tap(self, x, y):
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def screenshot(self, x, y, width, height):
        result = self.call("Page.captureScreenshot", {
            "format": "png", "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}})
        return decode_png(base64.b64decode(result["data"]))

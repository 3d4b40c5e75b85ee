#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show's web page in Firefox ESR, as a user meets it.

    web_firefox_e2e.py CASE --page DIR [--firefox PATH]

Each case serves DIR (the page `make web` builds) on 127.0.0.1 from this
script and starts Debian's Firefox ESR headless with a fresh profile,
driven through WebDriver BiDi, the browser's own remote protocol: JSON
messages over a WebSocket on a port of 127.0.0.1 that Firefox picks and
names on its standard error. The WebSocket client is this script's own, so
that nothing but this script and the browser take part. The profile sends
everything that is not for 127.0.0.1 to a closed port, and turns off the
browser's own updates and reports; the browser's home is in the profile,
which goes when the browser does. Exit status 0 is a pass, 77 a skip (no
Firefox here), anything else a failure.
"""

import base64
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

from e2e_common import SKIP, Failure, case_parser, check, run_case, start, wait_for
from web_pages import (LOAD_FAILURES, SETTLING_FRAMES, SHOWN, TEXT_SHOWN, TURNED_OVER,
                       PageServer, adopt_orphans, browser_environment, check_failure_shown,
                       check_requests, end_browser, ended_within, helpers_of)

CASE_SECONDS = 100
# The bound of a wait for what the page does at once, or within a few
# refreshes when nothing else runs: room for a machine whose every core is
# busy, which a wait that sees the thing at once never uses.
PROMPT_SECONDS = 30
# The bound of a wait for what takes seconds when nothing else runs (the
# browser starting, the page loading), with the same room.
LONG_SECONDS = 60

# Nothing leaves the machine: every connection but those to 127.0.0.1 goes
# to a port where nothing listens. No updates, reports, studies or lists
# fetched at start.
PREFERENCES = {
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1", "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1", "network.proxy.ssl_port": 9,
    "network.proxy.socks": "127.0.0.1", "network.proxy.socks_port": 9,
    "network.proxy.no_proxies_on": "127.0.0.1",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "extensions.update.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "browser.region.update.enabled": False,
}


# ---- A WebSocket client, as much of one as BiDi needs ---------------------------

class WebSocket:
    def __init__(self, host, port, path, seconds):
        self.socket = socket.create_connection((host, port), timeout=seconds)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n"
                             "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                            .encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            data = self.socket.recv(4096)
            check(data, "WebDriver BiDi: the browser closed the connection")
            self.buffer += data
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        check(head.split(b"\r\n")[0].split(b" ")[1] == b"101",
              f"WebDriver BiDi: no WebSocket: {head[:200]!r}")
        self.socket.setblocking(False)

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        length = len(payload)
        if length < 126:
            head = struct.pack(">BB", 0x81, 0x80 | length)
        elif length < 1 << 16:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, length)
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, length)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.socket.setblocking(True)
        self.socket.sendall(head + mask + masked)
        self.socket.setblocking(False)

    def _frame(self):
        """(opcode, fin, payload) of a whole frame in the buffer, else None."""
        if len(self.buffer) < 2:
            return None
        first, second = self.buffer[0], self.buffer[1]
        length, at = second & 0x7F, 2
        if length == 126:
            if len(self.buffer) < 4:
                return None
            length, at = struct.unpack(">H", self.buffer[2:4])[0], 4
        elif length == 127:
            if len(self.buffer) < 10:
                return None
            length, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
        if len(self.buffer) < at + length:
            return None
        payload, self.buffer = self.buffer[at:at + length], self.buffer[at + length:]
        return first & 0x0F, bool(first & 0x80), payload

    def receive(self, deadline):
        """The next text message, or None when the deadline passes first."""
        message = b""
        while True:
            frame = self._frame()
            if frame is None:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.socket], [], [], left)[0]:
                    return None
                data = self.socket.recv(1 << 20)
                check(data, "WebDriver BiDi: the browser closed the connection")
                self.buffer += data
                continue
            opcode, fin, payload = frame
            if opcode == 0x8:
                raise Failure("WebDriver BiDi: the browser closed the connection")
            if opcode in (0x9, 0xA):
                continue  # pings: Firefox sends none on a local connection
            message += payload
            if fin:
                return message.decode()

    def close(self):
        self.socket.close()


# ---- The browser ------------------------------------------------------------------------

class Firefox:
    """Headless Firefox ESR with a fresh profile and one page, through
    WebDriver BiDi. `wasm=False` turns WebAssembly off, as the browser's own
    setting does. Every request the page makes is logged; on the way out
    the case fails if one failed other than those named in
    `expected_failures` (file names), or if the page logged an error."""

    def __init__(self, firefox, wasm=True):
        self.firefox = firefox
        self.wasm = wasm
        self.expected_failures = []
        self.events = []
        self.next_id = 0
        self.process = None
        self.helpers = {}
        self.socket = None

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="corvantis-firefox-")
        adopt_orphans()
        try:
            return self._start()
        except BaseException:
            self._end()
            raise

    def _start(self):
        preferences = dict(PREFERENCES, **{"javascript.options.wasm": self.wasm})
        with open(os.path.join(self.profile, "user.js"), "w") as out:
            for name, value in preferences.items():
                out.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        self.process = start([self.firefox, "--headless", "--no-remote", "--profile", self.profile,
                              "--remote-debugging-port=0", "about:blank"],
                             env=browser_environment(self.profile),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, start_new_session=True)
        port = self._port()
        self.helpers = helpers_of(self.process, self.profile)
        self.socket = WebSocket("127.0.0.1", port, "/session", LONG_SECONDS)
        self.call("session.new", {"capabilities": {}})
        self.context = self.call("browsingContext.getTree", {})["contexts"][0]["context"]
        self.call("session.subscribe", {"events": [
            "network.beforeRequestSent", "network.responseCompleted", "network.fetchError",
            "log.entryAdded"]})
        return self

    def _port(self):
        # "WebDriver BiDi listening on ws://127.0.0.1:PORT"
        deadline = time.monotonic() + LONG_SECONDS
        seen = b""
        while time.monotonic() < deadline:
            if not select.select([self.process.stderr], [], [], 1)[0]:
                check(self.process.poll() is None, f"Firefox ended: {seen[-500:]!r}")
                continue
            line = self.process.stderr.readline()
            check(line, f"Firefox ended: {seen[-500:]!r}")
            seen += line
            if b"WebDriver BiDi listening on ws://" in line:
                # Nobody reads the rest: it goes nowhere rather than filling the pipe.
                os.dup2(os.open(os.devnull, os.O_WRONLY), self.process.stderr.fileno())
                return int(line.rsplit(b":", 1)[1])
        raise Failure(f"Firefox named no WebDriver BiDi port within {LONG_SECONDS} s")

    def call(self, method, params, seconds=LONG_SECONDS):
        self.next_id += 1
        wanted = self.next_id
        self.socket.send(json.dumps({"id": wanted, "method": method, "params": params}))
        deadline = time.monotonic() + seconds
        while True:
            text = self.socket.receive(deadline)
            check(text is not None, f"{method}: no answer from Firefox in {seconds} s")
            message = json.loads(text)
            if message.get("id") == wanted:
                if message.get("type") == "error":
                    raise Failure(f"{method}: {message.get('error')}: {message.get('message')}")
                return message.get("result", {})
            if message.get("type") == "event":
                self.events.append(message)

    def evaluate(self, expression, seconds=LONG_SECONDS):
        result = self.call("script.evaluate", {
            "expression": f"(async () => JSON.stringify(await ({expression})))()",
            "target": {"context": self.context}, "awaitPromise": True}, seconds=seconds + 5)
        if result.get("type") == "exception":
            raise Failure(f"in the page: {result['exceptionDetails'].get('text')}")
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def open(self, url):
        self.call("browsingContext.navigate", {"context": self.context, "url": url,
                                               "wait": "complete"})

    def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.evaluate(f"(() => {{ try {{ return {expression}; }} catch (e) {{ return null; }} }})()"):
                return
            time.sleep(0.05)
        raise Failure(f"{what}: not within {seconds} s")

    def viewport(self, width, height, ratio):
        self.call("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": width, "height": height},
            "devicePixelRatio": ratio})

    def failed_requests(self):
        failed = []
        for event in self.events:
            params = event["params"]
            if event["method"] == "network.fetchError":
                failed.append(params["request"]["url"])
            elif (event["method"] == "network.responseCompleted" and
                  params["response"]["status"] >= 400):
                failed.append(params["request"]["url"])
        return failed

    def requests_open(self):
        """The URLs of the requests the page made so far that have neither
        completed nor failed."""
        open_now = {}
        for event in self.events:
            params = event["params"]
            if event["method"] == "network.beforeRequestSent":
                open_now[params["request"]["request"]] = params["request"]["url"]
            elif event["method"] in ("network.responseCompleted", "network.fetchError"):
                open_now.pop(params["request"]["request"], None)
        return list(open_now.values())

    def settle(self, what, seconds=LONG_SECONDS):
        """Returns once every request the page made has ended and the page
        has gone on for some frames and a task after that: before a check
        that nothing came after a moment."""
        def quiet():
            self.evaluate("0")  # takes in what the browser sent before
            return not self.requests_open()
        wait_for(quiet, seconds, f"{what}: the page's requests ending", interval=0.05)
        self.evaluate(TURNED_OVER % SETTLING_FRAMES, seconds)

    def forget_requests(self):
        self.events = [e for e in self.events if not e["method"].startswith("network.")]

    def errors(self):
        return [e["params"].get("text") for e in self.events
                if e["method"] == "log.entryAdded" and e["params"].get("level") == "error"]

    def __exit__(self, kind, value, trace):
        try:
            if kind is None:
                self.evaluate("0")  # takes in what the browser sent before
                errors, failed = self.errors(), self.failed_requests()
        finally:
            try:
                if self.socket:
                    self.call("browser.close", {}, seconds=5)
            except (Failure, OSError):
                pass
            self._end(closing_seconds=10)
        if kind is None:
            check(not errors, f"the page reported errors: {errors}")
            check_requests(failed, self.expected_failures, "the page's requests")

    def _end(self, closing_seconds=0):
        """Ends the browser, however far it got, once it has had
        `closing_seconds` to end by itself, and removes its profile."""
        if self.process is not None:
            ended_within(self.process, closing_seconds)
            # Its content processes and crash helper too, and whichever of
            # them outlive a browser that closed.
            end_browser(self.process, self.helpers)
            self.process.stderr.close()
        if self.socket:
            self.socket.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# ---- The cases -----------------------------------------------------------------------------

def case_load_failures(args):
    """The five ways the page cannot start, each saying so with what to do:
    four in one browser, then one with WebAssembly turned off."""
    with Firefox(args.firefox) as browser:
        for name in ("wasm_missing", "wasm_network", "js_missing", "file_url"):
            failure = LOAD_FAILURES[name]
            server = PageServer(args.page, failure.get("missing", ()), failure.get("dropped", ()))
            with server as url:
                if failure.get("file"):
                    url = "file://" + os.path.abspath(os.path.join(args.page, "index.html"))
                browser.forget_requests()
                browser.open(url)
                browser.wait_for(TEXT_SHOWN, LONG_SECONDS, f"{name}: the page's message")
                # Whatever would come after: an unhandled rejection, say.
                browser.settle(name)
                check_failure_shown(browser.evaluate(SHOWN), failure["lines"], name)
                browser.evaluate("0")
                check_requests(browser.failed_requests(), failure.get("failed", []), name)
                browser.forget_requests()
                check(not (failure.get("file") and server.requests),
                      f"{name}: the server was asked for {server.requests}")
            check(not browser.errors(), f"{name}: the page reported errors: {browser.errors()}")
        browser.open("about:blank")
    failure = LOAD_FAILURES["no_webassembly"]
    server = PageServer(args.page)
    with server as url, Firefox(args.firefox, wasm=False) as browser:
        browser.open(url)
        browser.wait_for(TEXT_SHOWN, LONG_SECONDS, "no WebAssembly: the page's message")
        check_failure_shown(browser.evaluate(SHOWN), failure["lines"], "no WebAssembly")
        check(server.requests == ["/index.html"], f"the page asked for {server.requests}")


CANVAS_IN_DEVICE_PIXELS = """(() => { const r = document.getElementById('screen')
    .getBoundingClientRect(); return [r.width * devicePixelRatio, r.height * devicePixelRatio]; })()"""


def case_page(args):
    """The page starts with no request failing; a device pixel ratio from 1
    to 2 at the same page size (BiDi's override of the ratio, which Firefox
    tells the page through its resolution queries and no resize) refits the
    canvas to the new whole scale."""
    with PageServer(args.page) as url, Firefox(args.firefox) as browser:
        browser.viewport(1000, 800, 1)
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.refreshes > 30", LONG_SECONDS,
                         "the show running")
        path = browser.evaluate("corvantis.path")
        check(path in ("webgl", "2d"), f"the page took {path}")
        print(f"Firefox: the {path} path, WebGL renderer {browser.evaluate('corvantis.renderer')!r}")
        size = browser.evaluate(CANVAS_IN_DEVICE_PIXELS)
        check(size == [640, 480], f"at 1 device pixel a pixel the canvas is {size}")
        browser.evaluate("""(() => { window.resizes = 0; window.told = 0;
            addEventListener('resize', () => resizes++);
            matchMedia('(resolution: 1dppx)').addEventListener('change', () => told++); })()""")
        browser.viewport(1000, 800, 2)
        browser.wait_for("devicePixelRatio === 2", PROMPT_SECONDS, "the new ratio")
        browser.wait_for(f"JSON.stringify({CANVAS_IN_DEVICE_PIXELS}) === '[1920,1440]'",
                         PROMPT_SECONDS,
                         "the canvas 3 times the picture at 2 device pixels a pixel")
        sizes = browser.evaluate("[innerWidth, innerHeight, resizes, told]")
        check(sizes == [1000, 800, 0, 1],
              f"page size, resizes and resolution changes {sizes}: not the ratio alone")


CASES = {
    "load_failures": case_load_failures,
    "page": case_page,
}


def main():
    parser = case_parser(CASES, description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, help="the folder `make web` builds")
    parser.add_argument("--firefox", default=shutil.which("firefox-esr") or "firefox-esr")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.page, "index.html")):
        print(f"no page in {args.page}: build it with `make web`", file=sys.stderr)
        return 1
    if shutil.which(args.firefox) is None:
        print(f"SKIP: no browser {args.firefox} (scripts/install-deps test installs firefox-esr)")
        return SKIP
    return run_case(args.case, lambda: CASES[args.case](args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

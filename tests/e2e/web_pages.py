"""What the browser tests of the web page share, whatever the browser: the
page's server, with files it can be told to refuse; the ways the page can
fail to start, each with what the page must say; and the look at the text
screen."""

import functools
import http.server
import socket
import threading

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
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return f"http://127.0.0.1:{self.server.server_address[1]}/index.html"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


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

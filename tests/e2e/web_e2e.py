#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show in a web page, in a real browser, as a user meets it.

    web_e2e.py CASE --page DIR [--chromium PATH]

Each case serves DIR (the page `make web` builds) on 127.0.0.1 from this
script, starts Debian's Chromium headless with a fresh profile and drives it
through the DevTools protocol over a pipe (--remote-debugging-pipe: the
protocol's JSON messages, each ended by a NUL byte, on file descriptors 3
and 4), so that nothing but this script and the browser take part. The page
tells its state through window.corvantis; the picture on the canvas is read
back inside the page right after each present. Every wait is bounded, and
the browser is killed on every way out. As any user but root Chromium runs
with its sandbox; where it has none to use, the case is skipped. Exit
status 0 is a pass, 77 a skip, anything else a failure.
"""

import base64
import functools
import os
import shutil
import sys
import time

from chromium import Browser, NoSandbox
from e2e_common import (BANNER_BLUE, FRAME_RED, SKIP, WHITE, case_parser, check, expand,
                        run_case)
from web_pages import (LOAD_FAILURES, SHOWN, TEXT_SHOWN, TURNED_OVER, PageServer,
                       check_failure_shown)

PICTURE_WIDTH, PICTURE_HEIGHT = 640, 480
CASE_SECONDS = 100
# The bound of a wait for what the page does at once, or within a few
# refreshes when nothing else runs: room for a machine whose every core is
# busy, which a wait that sees the thing at once never uses.
PROMPT_SECONDS = 30
# The bound of a wait for what takes seconds of refreshes when nothing else
# runs (the page loading, the picture building up), with the same room.
LONG_SECONDS = 60


# ---- The known picture ----------------------------------------------------------

# The finished picture's attribute buffer: its FNV-1a hash, and for each
# attribute its pixel count and bounding box (left, top, right, bottom), as
# the program's own picture test knows them.
PICTURE_HASH = 0xE75F696F0EF2BE06
FIGURES = [
    (264557, 4, 4, 635, 475),
    (2300, 4, 4, 635, 475), (2331, 4, 4, 635, 475), (2330, 4, 4, 635, 475),
    (2245, 4, 4, 635, 475), (2252, 4, 4, 635, 475), (2216, 4, 6, 635, 475),
    (2264, 4, 4, 635, 475), (2231, 4, 4, 635, 475), (2209, 4, 4, 635, 475),
    (2257, 4, 4, 635, 475),
    (0, 640, 480, -1, -1), (0, 640, 480, -1, -1),
    (8896, 0, 0, 639, 479),
    (258, 6, 7, 635, 472),
    (10854, 69, 197, 545, 259),
]

# The colours while the light runs: 0 and the dark streak attributes black,
# the lit one white, the frame, dots and banner as the palette table sets them.
BLACK = (0, 0, 0)
FIXED_COLOURS = {0: BLACK, 13: FRAME_RED, 14: (expand(51),) * 3, 15: BANNER_BLUE}


def fnv1a(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def figures_of(pixels):
    figures = [[0, PICTURE_WIDTH, PICTURE_HEIGHT, -1, -1] for _ in range(16)]
    for y in range(PICTURE_HEIGHT):
        row = pixels[y * PICTURE_WIDTH:(y + 1) * PICTURE_WIDTH]
        for attribute in set(row):
            f = figures[attribute]
            f[0] += row.count(attribute)
            f[1] = min(f[1], row.index(attribute))
            f[3] = max(f[3], PICTURE_WIDTH - 1 - row[::-1].index(attribute))
            f[2] = min(f[2], y)
            f[4] = max(f[4], y)
    return [tuple(f) for f in figures]


def check_known_picture(pixels, what):
    check(len(pixels) == PICTURE_WIDTH * PICTURE_HEIGHT, f"{what}: {len(pixels)} pixels")
    figures = figures_of(pixels)
    changes = [f"attribute {a}: {got} (count, left, top, right, bottom), was {want}"
               for a, (got, want) in enumerate(zip(figures, FIGURES)) if got != want]
    check(not changes, f"{what}: the picture is not the known one:\n  " + "\n  ".join(changes))
    got = fnv1a(pixels)
    check(got == PICTURE_HASH, f"{what}: picture hash {got:#x}, known {PICTURE_HASH:#x}")


def lit_attribute(palette):
    """The streak attribute the palette lights, from the page's 64 RGBA bytes;
    None while more or fewer than one is lit."""
    colours = [tuple(palette[a * 4:a * 4 + 3]) for a in range(16)]
    lit = [a for a in range(1, 11) if colours[a] == WHITE]
    dark = [a for a in range(1, 11) if colours[a] == BLACK]
    return lit[0] if len(lit) == 1 and len(dark) == 9 else None


# ---- What the page shows -------------------------------------------------------------------

# Installed in the page: a log of every present (the refresh it came in and
# the palette), and, for the next `frames` presents, a look at the canvas
# right after the present: the pixels whose colour is not the palette's
# colour of their attribute. `paceTyped` counts the keys typed before the
# last look at the pace (check_pace).
RECORDER = """
(() => {
  window.presentLog = [];
  window.canvasChecks = [];
  window.checkFrames = 0;
  window.paceTyped = corvantis.keysTyped;
  corvantis.onPresent = (info) => {
    presentLog.push({refresh: info.refresh, palette: Array.from(info.palette || []),
                     rows: info.rows, ms: info.ms, at: performance.now()});
    if (checkFrames <= 0) return;
    checkFrames--;
    const canvas = document.getElementById('screen');
    let rgba;
    if (corvantis.path === 'webgl') {
      const gl = canvas.getContext('webgl');
      const flipped = new Uint8Array(640 * 480 * 4);
      gl.readPixels(0, 0, 640, 480, gl.RGBA, gl.UNSIGNED_BYTE, flipped);
      rgba = new Uint8Array(640 * 480 * 4);
      for (let y = 0; y < 480; y++) {
        rgba.set(flipped.subarray((479 - y) * 2560, (480 - y) * 2560), y * 2560);
      }
    } else {
      rgba = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
    }
    const pixels = corvantis.pixels();
    const palette = info.palette;
    let wrong = 0, white = 0, firstWrong = null;
    for (let i = 0; i < 640 * 480; i++) {
      const a = pixels[i] * 4;
      if (rgba[i * 4] !== palette[a] || rgba[i * 4 + 1] !== palette[a + 1] ||
          rgba[i * 4 + 2] !== palette[a + 2]) {
        if (firstWrong === null) {
          firstWrong = {x: i % 640, y: Math.floor(i / 640), attribute: pixels[i],
                        shown: Array.from(rgba.subarray(i * 4, i * 4 + 3))};
        }
        wrong++;
      }
      if (rgba[i * 4] === 255 && rgba[i * 4 + 1] === 255 && rgba[i * 4 + 2] === 255) white++;
    }
    canvasChecks.push({refresh: info.refresh, wrong: wrong, white: white, firstWrong: firstWrong,
                       palette: Array.from(palette)});
  };
  return true;
})()
"""


def start_show(browser, url):
    if url:
        browser.open(url)
    browser.wait_for("window.corvantis && corvantis.path !== 'none'", LONG_SECONDS,
                     "the page took the canvas")
    check(browser.evaluate("RECORDER_INSTALLED = " + RECORDER.strip()), "the recorder")
    # The picture builds up in about four seconds of refreshes.
    browser.wait_for("presentLog.length > 0 && presentLog[presentLog.length - 1].rows[1] === 0 "
                     "&& corvantis.stats.cycle.passes > 20", LONG_SECONDS, "the light running")


def pixels_of_page(browser):
    encoded = browser.evaluate("""(() => {
        const pixels = corvantis.pixels(); let text = '';
        for (let i = 0; i < pixels.length; i += 8192)
          text += String.fromCharCode.apply(null, pixels.subarray(i, i + 8192));
        return btoa(text); })()""")
    return list(base64.b64decode(encoded))


def passes(log):
    """(first refresh, lit attribute) of each pass in a present log: each time
    the light moved on."""
    seen, previous = [], None
    for entry in log:
        lit = lit_attribute(entry["palette"])
        if lit is not None and lit != previous:
            seen.append((entry["refresh"], lit))
        previous = lit
    return seen


def refreshes_per_pass(browser, count, what):
    """The refreshes each of the next `count` passes lasted; checks that the
    light moved on by one attribute each pass."""
    start = browser.evaluate("presentLog.length")
    browser.wait_for(f"presentLog.length >= {start + count + 2}", LONG_SECONDS,
                     f"{what}: {count} passes")
    log = browser.evaluate(f"presentLog.slice({start})")
    seen = passes(log)[1:count + 2]
    for (_, lit), (_, after) in zip(seen, seen[1:]):
        check(after == lit % 10 + 1, f"{what}: the light went from attribute {lit} to {after}")
    return [later - earlier for (earlier, _), (later, _) in zip(seen, seen[1:])]


def check_pace(browser, per_pass, what):
    """Checks that the light takes `per_pass` refreshes a pass, once the keys
    typed since the last look have been taken. Each pass presents, then
    takes one key at most: of N keys typed by now, the last is taken at the
    latest in the Nth pass from the next present on, so the passes counted
    begin once N more presents have come. Counted in refreshes, the pace is
    the same however slowly the refreshes come."""
    typed, seen = browser.evaluate("""(() => {
        const typed = corvantis.keysTyped - paceTyped;
        paceTyped = corvantis.keysTyped;
        return [typed, presentLog.length]; })()""")
    browser.wait_for(f"presentLog.length >= {seen + typed}", LONG_SECONDS,
                     f"{what}: {typed} keys taken")
    got = refreshes_per_pass(browser, 8, what)
    check(got and all(n == per_pass for n in got),
          f"{what}: refreshes per pass {got}, wanted {per_pass} each")


def report_costs(browser, what):
    """Prints the page's own measure of a pass with no hook of the tests in
    the way, and the refresh rate: over two seconds, and longer where a busy
    machine has let fewer than 60 cycling passes run in them, up to 20."""
    measured = browser.evaluate("""(async () => {
        corvantis.onPresent = null;
        const copy = () => JSON.parse(JSON.stringify(corvantis.stats));
        const before = copy(), first = corvantis.refreshes, start = performance.now();
        const cycled = () => corvantis.stats.cycle.passes - before.cycle.passes;
        do {
          await new Promise(r => setTimeout(r, 100));
        } while (performance.now() - start < 2000 ||
                 (cycled() < 60 && performance.now() - start < 20000));
        const after = copy(), diff = {};
        for (const kind in after) {
          diff[kind] = {};
          for (const field of ['passes', 'passMs', 'presentMs'])
            diff[kind][field] = after[kind][field] - before[kind][field];
          diff[kind].passMaxMs = after[kind].passMaxMs;
        }
        const ms = performance.now() - start;
        return {stats: diff, rate: (corvantis.refreshes - first) * 1000 / ms, seconds: ms / 1000};
    })()""")
    cycle = measured["stats"]["cycle"]
    check(cycle["passes"] > 0, f"{what}: no cycling pass in {measured['seconds']:.1f} s")
    print(f"{what}: {measured['rate']:.1f} refreshes a second; a cycling pass takes"
          f" {cycle['passMs'] / cycle['passes']:.3f} ms of the page's main thread, of which the"
          f" present {cycle['presentMs'] / cycle['passes']:.3f} ms, over {cycle['passes']} passes")


# ---- The cases -----------------------------------------------------------------------------

def check_picture(args, path, **browser_options):
    with PageServer(args.page) as url, Browser(args.chromium, **browser_options) as browser:
        start_show(browser, url)
        check(browser.evaluate("corvantis.path") == path,
              f"present path {browser.evaluate('corvantis.path')}, wanted {path}")
        if path == "webgl":
            check(browser.evaluate("corvantis.renderer") == "A GPU of the tests",
                  f"WebGL on {browser.evaluate('corvantis.renderer')}")
        check_known_picture(pixels_of_page(browser), f"the page's display ({path})")

        # The canvas shows exactly the picture through the palette, pass
        # after pass, and one attribute after another is lit.
        browser.evaluate("checkFrames = 12")
        browser.wait_for("canvasChecks.length >= 12", LONG_SECONDS, "twelve looks at the canvas")
        looks = browser.evaluate("canvasChecks")
        lit_seen = set()
        for look in looks:
            check(look["wrong"] == 0, f"{path}: {look['wrong']} pixels of the canvas differ from the "
                  f"picture through its palette, the first {look['firstWrong']}")
            lit = lit_attribute(look["palette"])
            check(lit is not None, f"{path}: a palette lighting other than one streak attribute")
            colours = {a: tuple(look["palette"][a * 4:a * 4 + 3]) for a in FIXED_COLOURS}
            check(colours == FIXED_COLOURS, f"{path}: the fixed colours are {colours}")
            check(look["white"] == FIGURES[lit][0],
                  f"{path}: {look['white']} white pixels with attribute {lit} lit, "
                  f"which has {FIGURES[lit][0]}")
            lit_seen.add(lit)
        check(len(lit_seen) == 10, f"{path}: the light passed only attributes {sorted(lit_seen)}")

        # Crisp: the largest whole scale that fits, centred, and on the
        # screen every picture pixel a square of one colour.
        place = browser.evaluate("""(() => { const r = document.getElementById('screen')
            .getBoundingClientRect(); return {x: r.x, y: r.y, width: r.width, height: r.height,
            innerWidth: innerWidth, innerHeight: innerHeight, dpr: devicePixelRatio,
            rendering: getComputedStyle(document.getElementById('screen')).imageRendering}; })()""")
        scale = min(place["innerWidth"] * place["dpr"] // PICTURE_WIDTH,
                    place["innerHeight"] * place["dpr"] // PICTURE_HEIGHT)
        check(scale >= 2, f"a window of {place} should fit the picture twice")
        check(abs(place["width"] * place["dpr"] - PICTURE_WIDTH * scale) < 0.01 and
              abs(place["height"] * place["dpr"] - PICTURE_HEIGHT * scale) < 0.01,
              f"the canvas is {place}, wanted {scale} times the picture")
        check(abs(place["x"] * 2 + place["width"] - place["innerWidth"]) <= 1 and
              abs(place["y"] * 2 + place["height"] - place["innerHeight"]) <= 1,
              f"the canvas is not centred: {place}")
        check(place["rendering"] == "pixelated", f"image-rendering is {place['rendering']}")
        # The banner's first letter, 48 by 40 picture pixels.
        left, top, width, height = 69, 197, 48, 40
        pixels = pixels_of_page(browser)
        browser.evaluate("checkFrames = 0")
        palette = browser.evaluate("presentLog[presentLog.length - 1].palette")
        shot_width, shot_height, rows = browser.screenshot(
            place["x"] + left * scale / place["dpr"], place["y"] + top * scale / place["dpr"],
            width * scale / place["dpr"], height * scale / place["dpr"])
        check((shot_width, shot_height) == (width * scale, height * scale),
              f"screenshot of {shot_width}x{shot_height}")
        wrong = 0
        for y in range(shot_height):
            for x in range(shot_width):
                attribute = pixels[(top + y // scale) * PICTURE_WIDTH + left + x // scale]
                # Streak pixels may have changed colour since; the banner,
                # frame, dots and background have not.
                if attribute in FIXED_COLOURS and rows[y][x] != FIXED_COLOURS[attribute]:
                    wrong += 1
        check(wrong == 0, f"{path}: {wrong} screen pixels of the scaled banner are not their "
              f"picture pixel's colour (palette {palette[60:64]})")
        report_costs(browser, path)


def case_picture_webgl(args):
    check_picture(args, "webgl", hardware_webgl=True)


def case_picture_2d(args):
    check_picture(args, "2d", webgl=False)


def case_picture_software_webgl(args):
    """WebGL on SwiftShader, as the browser has it here: the page takes the
    2D canvas instead."""
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.path !== 'none'", LONG_SECONDS,
                         "the page took the canvas")
        renderer = browser.evaluate("corvantis.renderer")
        check("SwiftShader" in (renderer or ""), f"WebGL's renderer is {renderer!r}")
        check(browser.evaluate("corvantis.path") == "2d",
              f"on {renderer} the page took {browser.evaluate('corvantis.path')}")
    check_picture(args, "2d")


def case_keys(args):
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        start_show(browser, url)
        got = refreshes_per_pass(browser, 12, "at full speed")
        check(all(n == 1 for n in got), f"at full speed the light moved after {got} refreshes")

        # S adds one refresh a pass, F takes one away, down to one.
        browser.letter("s")
        check_pace(browser, 2, "after S")
        browser.letter("s", ("Shift",))
        check_pace(browser, 3, "after S, S")
        browser.letter("f")
        check_pace(browser, 2, "after S, S, F")
        browser.letter("f")
        browser.letter("f")
        check_pace(browser, 1, "after S, S, F, F, F")

        # Read and ignored: the pace stays, the show goes on.
        browser.evaluate("""window.prevented = [];
            window.addEventListener('keydown', (e) => prevented.push([e.key, e.defaultPrevented]));""")
        read_before = browser.evaluate("corvantis.keysTyped")
        browser.letter("c", ("Control",))
        for number in (1, 2, 10):
            browser.press(f"F{number}", f"F{number}", 111 + number)
        browser.letter("x", ("Alt",))
        browser.press("Escape", "Escape", 27)
        browser.press("Cancel", "Pause", 3, ("Control",))
        check(browser.evaluate("corvantis.keysTyped") - read_before == 7,
              "the page did not type all seven keys")
        taken = browser.evaluate("prevented")
        check(all(prevented for _, prevented in taken) and len(taken) == 7,
              f"keys the page reads but left to the browser: {taken}")
        check_pace(browser, 1, "after Ctrl+C, F1, F2, F10, Alt+X, Escape, Ctrl+Break")

        # The browser's own keys stay the browser's.
        browser.evaluate("prevented = []")
        browser.letter("f", ("Control",))
        taken = browser.evaluate("prevented")
        check(taken == [["f", False]], f"Ctrl+F (find): {taken}")
        check(browser.evaluate("corvantis.status") is None, "the show ended before Q")

        # Q: the picture gives way to the text screen with one line.
        browser.letter("q")
        browser.wait_for("corvantis.status === 0", PROMPT_SECONDS,
                         "the show ending with status 0 after Q")
        shown = browser.evaluate("""(() => ({
            canvas: getComputedStyle(document.getElementById('screen')).display,
            text: document.getElementById('text-screen').innerText,
            textShown: getComputedStyle(document.getElementById('text-screen')).display}))()""")
        check(shown["canvas"] == "none" and shown["textShown"] == "block",
              f"after Q the page shows {shown}")
        check(shown["text"].strip() == "Reload the page to start again",
              f"the text screen after Q says {shown['text']!r}")
        check(browser.evaluate(SHOWN)["controls"] == "none",
              "the buttons for touch showed to a keyboard")
        # A fifth of a second of frames, in each of which a program still
        # waiting would have counted a refresh.
        refreshes = browser.evaluate("corvantis.refreshes")
        browser.evaluate(TURNED_OVER % 12)
        check(browser.evaluate("corvantis.refreshes") == refreshes,
              "the program still waits for refreshes after Q")


def case_early_fault(args):
    with PageServer(args.page) as url, Browser(args.chromium, no_canvas=True) as browser:
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.status !== null", LONG_SECONDS,
                         "the program ending")
        check(browser.evaluate("corvantis.status") == 255,
              f"status {browser.evaluate('corvantis.status')} after the early fault")
        text = browser.evaluate("document.getElementById('text-screen').innerText")
        lines = text.strip().split("\n")
        check(lines[0].startswith("Illegal function call in SetGraphicsMode"),
              f"the page says {text!r}")
        check(lines[-1] == "Reload the page to start again", f"the page says {text!r}")


def case_full_screen(args):
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        start_show(browser, url)
        browser.press("Enter", "Enter", 13, ("Alt",))
        browser.wait_for("document.fullscreenElement !== null", PROMPT_SECONDS,
                         "full screen after Alt+Enter")
        browser.press("Enter", "Enter", 13, ("Alt",))
        browser.wait_for("document.fullscreenElement === null", PROMPT_SECONDS,
                         "back from full screen")
        for kind in ("mousePressed", "mouseReleased"):
            browser.call("Input.dispatchMouseEvent", {"type": kind, "x": 300, "y": 300,
                                                      "button": "left", "clickCount": 1})
        browser.wait_for("document.fullscreenElement !== null", PROMPT_SECONDS,
                         "full screen after a click")
        check(browser.evaluate("corvantis.keysTyped") == 0, "Alt+Enter typed a key")
        check(browser.evaluate(SHOWN)["controls"] == "none",
              "the buttons for touch showed after a mouse click")
        check_pace(browser, 1, "in full screen")


def case_fit(args):
    """The canvas on pages of several sizes and pixel densities: the largest
    whole multiple in device pixels, else the largest 4:3 rectangle."""
    # (CSS width, height, device pixel ratio, wanted device width, height)
    sizes = [
        (1400, 1100, 1, 1280, 960),
        (800, 700, 2, 1280, 960),
        (1000, 800, 1.5, 1280, 960),
        (2000, 1000, 1, 1280, 960),
        (700, 500, 1, 640, 480),
        (500, 400, 1, 500, 375),
        (900, 300, 1, 400, 300),
    ]
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.path !== 'none'", LONG_SECONDS,
                         "the page took the canvas")
        for width, height, dpr, want_width, want_height in sizes:
            browser.call("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": dpr, "mobile": False})
            what = f"a page of {width}x{height} at {dpr} device pixels a pixel"
            browser.wait_for(f"innerWidth === {width} && innerHeight === {height} && "
                             f"devicePixelRatio === {dpr}", PROMPT_SECONDS, what)
            browser.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            rect = browser.evaluate("""(() => { const r = document.getElementById('screen')
                .getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()""")
            x, y, w, h = (v * dpr for v in rect)
            check(abs(w - want_width) < 0.01 and abs(h - want_height) < 0.01,
                  f"{what}: the canvas is {w}x{h} device pixels, wanted {want_width}x{want_height}")
            check(abs(2 * x + w - width * dpr) <= 1 and abs(2 * y + h - height * dpr) <= 1,
                  f"{what}: the canvas at {x},{y} is not centred")


def canvas_in_device_pixels(browser):
    return browser.evaluate("""(() => { const r = document.getElementById('screen')
        .getBoundingClientRect(); return [r.width * devicePixelRatio,
        r.height * devicePixelRatio]; })()""")


def case_resolution_change(args):
    """The device pixel ratio from 1 to 2 at the same page size, through
    DevTools' emulation of the screen's scale: the page's devicePixelRatio
    and its resolution queries change, and Chromium fires neither a resize
    nor a change of the query, so that the refit comes from the page's own
    look at the ratio at each refresh. (In Firefox the same change fires the
    resolution query: web_firefox_e2e.py.)"""
    # 640x480 once in 1000x800 device pixels, three times in 2000x1600: the
    # canvas kept at its size in CSS pixels would be twice the picture.
    metrics = {"width": 1000, "height": 800, "mobile": False}
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.call("Emulation.setDeviceMetricsOverride", {**metrics, "deviceScaleFactor": 1})
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.refreshes > 10", LONG_SECONDS,
                         "the show running")
        size = canvas_in_device_pixels(browser)
        check(size == [640, 480], f"at 1 device pixel a pixel the canvas is {size}")
        browser.evaluate("window.resizes = 0; addEventListener('resize', () => resizes++)")
        browser.call("Emulation.setDeviceMetricsOverride", {**metrics, "deviceScaleFactor": 2})
        browser.wait_for("devicePixelRatio === 2", PROMPT_SECONDS, "the new ratio")
        wanted = "JSON.stringify(%s) === '[1920,1440]'" % """(() => { const r = document
            .getElementById('screen').getBoundingClientRect(); return [r.width * devicePixelRatio,
            r.height * devicePixelRatio]; })()"""
        browser.wait_for(wanted, PROMPT_SECONDS,
                         "the canvas 3 times the picture at 2 device pixels a pixel")
        check(browser.evaluate("innerWidth === 1000 && innerHeight === 800 && resizes === 0"),
              "the page changed size too: this was not a change of the ratio alone")


def case_noscript(args):
    """Without JavaScript, the page says what it needs."""
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.call("Emulation.setScriptExecutionDisabled", {"value": True})
        browser.open(url)
        browser.wait_for("document.readyState === 'complete'", LONG_SECONDS, "the page loaded")
        text = browser.evaluate("document.body.innerText")
        check("This page needs JavaScript and WebAssembly" in text, f"the page says {text!r}")
        check(browser.evaluate("window.corvantis === undefined"), "the page ran without JavaScript")


def case_page(args):
    """The page's own parts: an icon that needs no request, a name for the
    canvas for whoever cannot see it."""
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.open(url)
        browser.wait_for("window.corvantis && corvantis.refreshes > 10", LONG_SECONDS,
                         "the show running")
        icon = browser.evaluate("document.querySelector('link[rel~=icon]').href")
        check(icon.startswith("data:image/svg+xml,"), f"the icon is {icon[:60]!r}")
        loaded = browser.evaluate("""new Promise(r => { const i = new Image();
            i.onload = () => r(i.naturalWidth > 0); i.onerror = () => r(false);
            i.src = document.querySelector('link[rel~=icon]').href; })""")
        check(loaded, "the icon is not a picture")
        canvas = browser.evaluate("""(() => { const c = document.getElementById('screen');
            return [c.getAttribute('role'), c.getAttribute('aria-label')]; })()""")
        check(canvas[0] == "img" and "Corvantis" in (canvas[1] or ""),
              f"the canvas's role and name: {canvas}")


def case_touch(args):
    """On a touch screen (DevTools' touch emulation: a coarse pointer, taps
    as touch events): buttons for slower, faster, full screen and quit, at
    the start and for a while after each tap."""
    with PageServer(args.page) as url, Browser(args.chromium) as browser:
        browser.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        browser.open(url)
        controls = "getComputedStyle(document.getElementById('touch-controls')).display"
        # Seen as the page takes the canvas, before their time is up.
        shown = browser.wait_for(f"window.corvantis && corvantis.path !== 'none' && {controls}",
                                 LONG_SECONDS, "the page took the canvas")
        check(shown == "flex", "no buttons at the start on a touch screen")
        start_show(browser, url=None)
        browser.evaluate("window.clicks = 0; document.addEventListener('click', () => clicks++)")
        last_tap = [time.monotonic()]

        def tap(x, y):
            # A tap's click comes after the touch ends, in the page's own
            # time: the tap is done once the page has had it.
            clicks = browser.evaluate("clicks")
            last_tap[0] = time.monotonic()
            browser.tap(x, y)
            browser.wait_for(f"clicks > {clicks}", PROMPT_SECONDS, f"the click of a tap at {x},{y}")

        def tap_button(selector):
            # The buttons stay five seconds after a tap. A machine so busy
            # that more went by since the last tap brings them back with a
            # tap elsewhere; sooner they must not have gone.
            if browser.evaluate(controls) != "flex":
                gone_after = time.monotonic() - last_tap[0]
                check(gone_after >= 4.5, f"the buttons gone {gone_after:.1f} s after a tap")
                tap(700, 400)
                check(browser.evaluate(controls) == "flex", "a tap brings no buttons back")
            x, y = browser.evaluate(f"""(() => {{ const r = document.querySelector(
                '#touch-controls {selector}').getBoundingClientRect();
                return [r.x + r.width / 2, r.y + r.height / 2]; }})()""")
            tap(x, y)

        tap(700, 400)
        check(browser.evaluate(controls) == "flex", "a tap shows no buttons")
        tap_button("[data-key=s]")
        check_pace(browser, 2, "after Slower")
        # Full screen would have come in the many refreshes since.
        check(browser.evaluate("document.fullscreenElement === null"),
              "a tap took the page full screen")
        tap_button("[data-key=s]")
        check_pace(browser, 3, "after Slower, Slower")
        tap_button("[data-key=f]")
        check_pace(browser, 2, "after Slower, Slower, Faster")
        tap_button("[data-full-screen]")
        browser.wait_for("document.fullscreenElement !== null", PROMPT_SECONDS,
                         "full screen after its button")

        # Out of the way a while after the last tap; the next brings them back.
        browser.wait_for(f"{controls} === 'none'", PROMPT_SECONDS, "the buttons gone after a while")
        tap(700, 400)
        tap_button("[data-key=q]")
        browser.wait_for("corvantis.status === 0", PROMPT_SECONDS,
                         "the show ending with status 0 after Quit")
        shown = browser.evaluate(SHOWN)
        check(shown["text"].strip() == "Reload the page to start again" and
              shown["controls"] == "none", f"after Quit the page shows {shown}")


def check_load_failure(args, name):
    failure = LOAD_FAILURES[name]
    server = PageServer(args.page, failure.get("missing", ()), failure.get("dropped", ()))
    with server as url, Browser(args.chromium, no_wasm=failure.get("no_wasm", False)) as browser:
        browser.expected_failures = failure.get("failed", [])
        if failure.get("file"):
            url = "file://" + os.path.abspath(os.path.join(args.page, "index.html"))
        browser.open(url)
        browser.wait_for(TEXT_SHOWN, LONG_SECONDS, f"{name}: the page's message")
        # Whatever would come after: an unhandled rejection, say.
        browser.settle(name)
        check_failure_shown(browser.evaluate(SHOWN), failure["lines"], name)
        if failure.get("file"):
            check(not server.requests, f"{name}: the server was asked for {server.requests}")
        elif failure.get("no_wasm"):
            check(server.requests == ["/index.html"],
                  f"{name}: the page asked for {server.requests}")


LOAD_CASES = {f"load_{name}": functools.partial(check_load_failure, name=name)
              for name in LOAD_FAILURES}


CASES = {
    **LOAD_CASES,
    "noscript": case_noscript,
    "page": case_page,
    "touch": case_touch,
    "resolution_change": case_resolution_change,
    "picture_software_webgl": case_picture_software_webgl,
    "fit": case_fit,
    "picture_webgl": case_picture_webgl,
    "picture_2d": case_picture_2d,
    "keys": case_keys,
    "early_fault": case_early_fault,
    "full_screen": case_full_screen,
}


def run_sandboxed(case, args):
    """Runs the case; skips it where Chromium has no sandbox to run with."""
    try:
        return case(args)
    except NoSandbox as refusal:
        print(f"SKIP: {refusal}")
        return SKIP


def main():
    parser = case_parser(CASES, description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, help="the folder `make web` builds")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.page, "index.html")):
        print(f"no page in {args.page}: build it with `make web`", file=sys.stderr)
        return 1
    if shutil.which(args.chromium) is None:
        print(f"no browser {args.chromium}: scripts/install-deps web installs Chromium",
              file=sys.stderr)
        return 1
    return run_case(args.case, lambda: run_sandboxed(CASES[args.case], args), CASE_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

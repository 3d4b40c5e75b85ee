# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The show's picture as the window hosts place it: where it lies in a
window or on a screen, black around it, each of its pixels widened whole and
its colours those of the palette; and the steps of its palette ring exactly
as corvantis_window_picture writes them, to compare screenshots with."""

import os
import subprocess
import tempfile
import time

from e2e_common import FRAME_RED, Failure, check, expand

PICTURE_WIDTH, PICTURE_HEIGHT = 640, 480


def fit_picture(width, height):
    """Where the host puts the picture: the same rule as FitPicture()."""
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


def _check_running(show, ended):
    """Fails with `ended` where `show` is given and has ended: a wait for
    what it draws next would only run out of time."""
    if show is not None and not show.alive():
        raise Failure(ended)


def wait_for_picture(server, rect, seconds=60, show=None, ended="the show ended",
                     window=None):
    """Screenshots (of the screen, or of `window`) until the picture has
    built up (most of it lit), failing with `ended` as soon as `show`, where
    given, has ended. Returns that screenshot."""
    deadline = time.monotonic() + seconds
    best = 0
    while time.monotonic() < deadline:
        _check_running(show, ended)
        image = server.screenshot(window)
        best = lit_pixels(image, rect)
        if best > 20000:
            return image
        time.sleep(0.2)
    raise Failure(f"the picture did not build up within {seconds} s ({best} pixels lit)")


def frame_drawn(image, rect):
    """Whether the picture in `rect` has its frame, which is drawn last:
    its outer and inner corners in the frame's red (not merely one colour:
    a window the show has not drawn into yet is one colour all over). A
    picture shrunk below 1x keeps only the outermost pixels of the frame's
    four lines, so there the corners of `rect` alone."""
    x, y, w, h = rect
    if w >= PICTURE_WIDTH:
        scale = w // PICTURE_WIDTH
        corners = [(x + cx * scale, y + cy * scale)
                   for cx, cy in ((0, 0), (3, 3), (PICTURE_WIDTH - 4, PICTURE_HEIGHT - 4),
                                  (PICTURE_WIDTH - 1, PICTURE_HEIGHT - 1))]
    else:
        corners = [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)]
    red = (FRAME_RED[0] << 16) | (FRAME_RED[1] << 8) | FRAME_RED[2]
    return all(image.rows[cy][cx] == red for cx, cy in corners)


def wait_for_frame(server, rect, seconds=60, show=None, ended="the show ended", window=None):
    """Screenshots until the frame, drawn last, is up: the picture is
    complete and the palette cycles, reading a key at every pass."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        _check_running(show, ended)
        image = server.screenshot(window)
        if frame_drawn(image, rect):
            return image
        time.sleep(0.1)
    raise Failure(f"the frame did not appear within {seconds} s")


def wait_for_refreshes(server, count, show, ended, window=None, seconds=60):
    """Screenshots until the picture has changed `count` times. Only the
    show changes it, at its refreshes, so it has refreshed about `count`
    times since the first of them: drawn on while it builds up, or made as
    many passes of the cycling, each of which steps the palette and reads
    one key. A whole turn of the ring between two screenshots looks like
    none; a screenshot that the server took between the requests of one
    refresh (which it seldom does) makes that refresh count twice, so
    callers leave room. Fails with `ended` as soon as the show has ended."""
    deadline = time.monotonic() + seconds
    seen, last = 0, None
    while seen < count:
        _check_running(show, ended)
        check(time.monotonic() < deadline,
              f"the picture changed only {seen} times in {seconds} s, not {count}")
        data = server.raw_screenshot(window).data
        if last is not None and data != last:
            seen += 1
        last = data
        time.sleep(0.01)
    # The last change may have come from a refresh that ended the show.
    _check_running(show, ended)


def settled(attempt, seconds=30, interval=0.1):
    """What `attempt()` gives, once it gets through its checks: the screen
    of a window just shown or resized takes a moment to show what the
    program presented. Retried until `seconds` have passed, then its last
    failure stands."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return attempt()
        except Failure:
            if time.monotonic() >= deadline:
                raise
        time.sleep(interval)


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

    def shows(self, image, state):
        """Whether `image` is the picture at `state` exactly, letterbox
        included: differences() that stops at the first row that differs."""
        x, y, w, h = fit_picture(image.width, image.height)
        factor = w // PICTURE_WIDTH
        if factor * PICTURE_WIDTH != w or factor * PICTURE_HEIGHT != h:
            return False
        rows = self.rows(state, factor)
        black = bytes(image.width * 3)
        for row in range(image.height):
            expected = (black[:x * 3] + rows[(row - y) // factor] + black[(x + w) * 3:]
                        if y <= row < y + h else black)
            if image.row(row) != expected:
                return False
        return True

    def scaled_rows(self, state, width, height):
        """The picture's rows at `state` of the ring scaled to `width` x
        `height` as the terminal show scales it into an image (each pixel
        the picture's pixel it falls on, x * 640 // width, y * 480 //
        height), as blue, green, red bytes."""
        key = ("scaled", state, width, height)
        if key not in self._rows:
            if ("attributes", width, height) not in self._rows:
                columns = [x * PICTURE_WIDTH // width for x in range(width)]
                rows = []
                for y in range(height):
                    start = y * PICTURE_HEIGHT // height * PICTURE_WIDTH
                    line = self.pixels[start:start + PICTURE_WIDTH]
                    rows.append(bytes(line[x] & 15 for x in columns))
                self._rows[("attributes", width, height)] = rows
            palette = self.palettes[state]
            # Attribute to blue, to green, to red.
            tables = [bytes(palette[(a & 15) * 3 + channel] for a in range(256))
                      for channel in (2, 1, 0)]
            rows = []
            for line in self._rows[("attributes", width, height)]:
                bgr = bytearray(width * 3)
                for i, table in enumerate(tables):
                    bgr[i::3] = line.translate(table)
                rows.append(bytes(bgr))
            self._rows[key] = rows
        return self._rows[key]

    def snapping(self, tolerance):
        """A byte table that takes each colour component within
        `tolerance` of a component of the ring's colours to it (the
        ring's components lie far further apart than that)."""
        components = sorted({c for palette in self.palettes for c in palette})
        table = bytearray(range(256))
        for value in range(256):
            near = [c for c in components if abs(c - value) <= tolerance]
            if near:
                table[value] = min(near, key=lambda c: abs(c - value))
        return bytes(table)

    def state_shown(self, image, guess=0):
        """The step of the ring `image` shows exactly, or None; the steps
        tried from `guess` on, the one a caller expects next."""
        for step in range(10):
            state = (guess + step) % 10
            if self.shows(image, state):
                return state
        return None


def black_box(image, rect):
    """The box of black inside a terminal's window at `rect` (left, top,
    width, height of `image`): its text area, which the show cleared to
    black, inside the terminal's own margins, menus and bars. Its rows are
    those with a run of 16 black pixels or more (the black of a menu's
    letters is shorter), its last row all black."""
    x, y, width, height = rect
    run = b"\0" * 3 * 16
    lines = [row for row in range(height) if run in image.row(y + row, x, width)]
    check(lines, f"nothing black in the window at {rect}")
    top, bottom = lines[0], lines[-1]
    last = image.row(y + bottom, x, width)
    left = (last.find(run) + 2) // 3
    right = (last.rfind(run) + len(run)) // 3 - 1
    while right + 1 < width and last[(right + 1) * 3:(right + 2) * 3] == b"\0\0\0":
        right += 1
    while left > 0 and last[(left - 1) * 3:left * 3] == b"\0\0\0":
        left -= 1
    return x + left, y + top, right - left + 1, bottom - top + 1


def check_terminal_picture(image, area, columns, ring, tolerance, what):
    """The terminal show's picture in pixels in a terminal's text area
    `area` (left, top, width, height) of `image`, `columns` cells wide,
    which the show cleared to black: its frame whole, starting at the
    area's top row, 4:3 and centred across to a cell or two; inside it exactly a step of the ring, scaled as the show
    scales it, each colour component within `tolerance` (a sixel image
    tells its colours in percent); every other pixel of the area black, no
    strip of the terminal's own colours left. Returns the step shown."""
    left, top, width, height = area
    snap = ring.snapping(tolerance)
    red = bytes((FRAME_RED[2], FRAME_RED[1], FRAME_RED[0]))
    rows = [image.row(top + y, left, width).translate(snap) for y in range(height)]
    found = []
    for y, row in enumerate(rows):
        at = row.find(red)
        while at >= 0 and at % 3:
            at = row.find(red, at + 1)
        if at >= 0:
            end = row.rfind(red)
            while end > at and end % 3:
                end = row.rfind(red, 0, end + 2)
            found.append((y, at // 3, end // 3))
    check(found, f"{what}: no frame in the text area {area}")
    x0, x1 = min(f[1] for f in found), max(f[2] for f in found)
    y0, y1 = found[0][0], found[-1][0]
    box_width, box_height = x1 - x0 + 1, y1 - y0 + 1
    check(y0 == 0, f"{what}: the picture starts {y0} pixels below the text area's top")
    check(abs(box_width * PICTURE_HEIGHT - box_height * PICTURE_WIDTH) <= PICTURE_WIDTH,
          f"{what}: the frame's box is {box_width}x{box_height}, not 4:3")
    right_margin = width - 1 - x1
    check(abs(x0 - right_margin) <= 2 * width // columns,
          f"{what}: the picture is not centred across: {x0} pixels left, {right_margin} right")
    for y, row in enumerate(rows):
        inside = y0 <= y <= y1
        outside = row[:x0 * 3] + row[(x1 + 1) * 3:] if inside else row
        if outside.strip(b"\0"):
            at = len(outside) - len(outside.lstrip(b"\0"))
            raise Failure(f"{what}: not black at row {y} of the text area, outside the "
                          f"picture ({x0},{y0} {box_width}x{box_height}): byte {at} is "
                          f"{outside[at - at % 3:at - at % 3 + 3][::-1].hex()}")
    picture = [row[x0 * 3:(x1 + 1) * 3] for row in rows[y0:y1 + 1]]
    for state in range(10):
        if picture == ring.scaled_rows(state, box_width, box_height):
            return state
    state = min(range(10), key=lambda s: sum(
        a != b for a, b in zip(picture, ring.scaled_rows(s, box_width, box_height))))
    expected = ring.scaled_rows(state, box_width, box_height)
    y = next(i for i, (a, b) in enumerate(zip(picture, expected)) if a != b)
    x = next(i for i in range(0, len(expected[y]), 3) if picture[y][i:i + 3] != expected[y][i:i + 3])
    raise Failure(f"{what}: the {box_width}x{box_height} picture is no step of the ring; "
                  f"nearest step {state} differs first at {x // 3},{y}: "
                  f"{picture[y][x:x + 3][::-1].hex()} where {expected[y][x:x + 3][::-1].hex()} "
                  "belongs")

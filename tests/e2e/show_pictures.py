"""The show's picture as the window hosts place it: where it lies in a
window or on a screen, black around it, each of its pixels widened whole and
its colours those of the palette; and the steps of its palette ring exactly
as corvantis_window_picture writes them, to compare screenshots with."""

import os
import subprocess
import tempfile
import time

from e2e_common import Failure, check, expand

PICTURE_WIDTH, PICTURE_HEIGHT = 640, 480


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

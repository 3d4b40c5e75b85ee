# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the show writes to a terminal, read as it comes: its passes, by the
mark each one's bytes carry, and its frames in cells."""

import re
import time

# A pass's last palette entry, and the NUL that makes xterm show it.
PALETTE_PASS_END = b"\x07\x00"


class PassLog:
    """A log of the show's output, read on from where the last look left it:
    the passes in it (each ending or starting with `mark`), each with the
    time it was first seen, the bytes so far, and the passes before the last
    time one of `images` was sent (kitty's image-making commands)."""

    def __init__(self, path, mark=PALETTE_PASS_END, images=()):
        self.path = path
        self.mark = mark
        self.images = tuple(images)
        self.size = 0
        self.times = []
        self.last_image = 0
        self.tail = b""  # the log's last bytes, where a mark cut off begins

    def _found(self, pattern, data):
        """Where `pattern` is in the bytes `data` just read, counted from
        their start, with those that begin in the bytes before them."""
        before = self.tail[len(self.tail) - len(pattern) + 1:] if len(pattern) > 1 else b""
        text = before + data
        places, at = [], text.find(pattern)
        while at >= 0:
            places.append(at - len(before))
            at = text.find(pattern, at + len(pattern))
        return places

    def update(self):
        """The passes so far."""
        try:
            with open(self.path, "rb") as f:
                f.seek(self.size)
                data = f.read()
        except FileNotFoundError:
            return len(self.times)
        if not data:
            return len(self.times)
        self.size += len(data)
        passes = self._found(self.mark, data)
        made = [at for image in self.images for at in self._found(image, data)]
        if made:
            self.last_image = len(self.times) + sum(1 for at in passes if at < max(made))
        self.times += [time.monotonic()] * len(passes)
        keep = max(len(self.mark), *map(len, self.images)) if self.images else len(self.mark)
        self.tail = (self.tail + data)[-keep:]
        return len(self.times)


CURSOR_TO = re.compile(rb"\x1b\[(\d+);\d+H")


def frames_in(output):
    """How many frames `output` holds past its first: a frame paints the
    cells that changed from the top of the screen down, so a cursor move to
    a row above the last one begins the next. Once the picture stands (in
    cells, not in the palette) every pass is a frame."""
    frames, row = 0, 0
    for move in CURSOR_TO.finditer(output):
        frames += int(move.group(1)) < row
        row = int(move.group(1))
    return frames

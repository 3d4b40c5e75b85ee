# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The Linux console as the show meets it: its fonts (console-setup's PSF
files, their glyphs and Unicode tables) and a model of its screen that
takes what the show writes (cursor moves, SGR colours, the console's own
palette sequences ESC ] P and ESC ] R) and shows it as the console would,
down to a picture drawn in the font's own glyphs."""

import gzip
import re
import struct
import zlib

CONSOLE_FONTS = "/usr/share/consolefonts"

# The console's default palette, numbered as SGR 30..37 and their bright
# forms number the colours (which is also how ESC ] P numbers them).
DEFAULT_PALETTE = [
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
]


class Font:
    """A PSF font (version 1 or 2, gzipped): its glyphs as rows of bits and
    the code points its Unicode table maps to each."""

    def __init__(self, path):
        data = gzip.open(path).read()
        if data[:2] == b"\x36\x04":
            mode, self.height = data[2], data[3]
            count, self.width, start = (512 if mode & 1 else 256), 8, 4
            has_table = mode & 6
        else:
            magic, _, start, flags, count, size, self.height, self.width = \
                struct.unpack("<8I", data[:32])
            if magic != 0x864AB572:
                raise ValueError(f"{path} is no PSF font")
            has_table = flags & 1
        self.row_bytes = (self.width + 7) // 8
        size = self.row_bytes * self.height
        self.glyphs = [data[start + i * size:start + (i + 1) * size] for i in range(count)]
        self.table = {}
        if has_table:
            self._read_table(data[start + count * size:], data[:2] == b"\x36\x04")

    def _read_table(self, table, version1):
        if version1:
            glyph, in_sequence = 0, False
            for (unit,) in struct.iter_unpack("<H", table[:len(table) // 2 * 2]):
                if unit == 0xFFFF:
                    glyph, in_sequence = glyph + 1, False
                elif unit == 0xFFFE:
                    in_sequence = True
                elif not in_sequence:
                    self.table.setdefault(unit, glyph)
            return
        for glyph, entry in enumerate(table.split(b"\xff")[:len(self.glyphs)]):
            for character in entry.split(b"\xfe")[0].decode("utf-8"):
                self.table.setdefault(ord(character), glyph)

    def has(self, character):
        return ord(character) in self.table

    def pixel(self, glyph, x, y):
        row = self.glyphs[glyph][y * self.row_bytes:(y + 1) * self.row_bytes]
        return row[x // 8] >> (7 - x % 8) & 1


def console_font(name):
    return Font(f"{CONSOLE_FONTS}/{name}.psf.gz")


# The escape sequences the show may write: CSI (group 1 its parameters,
# group 2 its final byte), the console's palette (group 3 the colour and
# its value) and its reset, other strings (OSC, APC, DCS), and the rest.
CONTROL = re.compile(rb"\x1b\[([0-?]*)[ -/]*([@-~])|\x1b\]P([0-9a-fA-F]{7})|\x1b\]R|"
                     rb"\x1b[\]_P][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[^\[\]_P]")


class Screen:
    """The console's screen of `columns` x `rows` cells: each a character
    and the colours (0..15) it is drawn in, and the palette those colours
    have. Cells drawn while a colour is set keep the colour it had then, as
    a console in a framebuffer does: a palette change shows only in what is
    drawn after it."""

    def __init__(self, columns, rows, encoding="utf-8"):
        self.columns, self.rows, self.encoding = columns, rows, encoding
        self.palette = list(DEFAULT_PALETTE)
        self.palette_sets = []  # (colour, 0xRRGGBB) in the order they came
        self.resets = 0
        self.cells = [[(" ", 0x000000, 0x000000)] * columns for _ in range(rows)]
        # The colour numbers each cell was drawn in, foreground and background.
        self.numbers = [[(0, 0)] * columns for _ in range(rows)]
        self.fg, self.bg, self.bold = 7, 0, False
        self.row = self.column = 0

    def _sgr(self, parameters):
        numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else [0]
        for n in numbers:
            if n == 0:
                self.fg, self.bg, self.bold = 7, 0, False
            elif n == 1:
                self.bold = True
            elif n == 22:
                self.bold = False
            elif 30 <= n <= 37:
                self.fg = n - 30
            elif 90 <= n <= 97:
                self.fg, self.bold = n - 90, True
            elif 40 <= n <= 47 or 100 <= n <= 107:
                self.bg = (n - 40) % 60  # the console has no bright backgrounds
            elif n == 7:
                raise ValueError("reverse video on the console")

    def _control(self, match):
        if match.group(3) is not None:
            value = match.group(3).decode()
            colour = int(value[0], 16)
            self.palette[colour] = int(value[1:], 16)
            self.palette_sets.append((colour, self.palette[colour]))
        elif match.group(0) == b"\x1b]R":
            self.palette = list(DEFAULT_PALETTE)
            self.resets += 1
        elif match.group(2) is not None and re.fullmatch(rb"[0-9;]*", match.group(1)):
            parameters, final = match.group(1).decode(), match.group(2).decode()
            numbers = [int(p) if p else 0 for p in parameters.split(";")] if parameters else []
            if final == "H":
                self.row = (numbers[0] if numbers else 1) - 1
                self.column = (numbers[1] if len(numbers) > 1 else 1) - 1
            elif final == "C":
                self.column += numbers[0] if numbers and numbers[0] else 1
            elif final == "m":
                self._sgr(parameters)
            elif final == "J" and numbers == [2]:
                colour = self.palette[self.bg]
                self.cells = [[(" ", colour, colour)] * self.columns for _ in range(self.rows)]
                self.numbers = [[(self.bg, self.bg)] * self.columns for _ in range(self.rows)]

    def _put(self, character):
        if 0 <= self.row < self.rows and 0 <= self.column < self.columns:
            fg = self.fg + (8 if self.bold else 0)
            self.cells[self.row][self.column] = (character, self.palette[fg], self.palette[self.bg])
            self.numbers[self.row][self.column] = (fg, self.bg)
        self.column += 1

    def feed(self, data):
        """Takes what the show wrote: controls, and text in the encoding."""
        at = 0
        for match in CONTROL.finditer(data):
            self._text(data[at:match.start()])
            self._control(match)
            at = match.end()
        self._text(data[at:])

    def _text(self, data):
        for character in data.decode(self.encoding):
            if character >= " ":
                self._put(character)

    def visible(self, row, column):
        """The colour a cell's character shows in, or None where nothing
        of it shows (a space, or its colour that of the background)."""
        character, fg, bg = self.cells[row][column]
        return None if character == " " or fg == bg else fg

    def picture(self, font, palette=None):
        """The screen as the console draws it in `font`: width, height and
        rows of 0xRRGGBB; with `palette`, every cell in its colours as if
        drawn again."""
        width, height = self.columns * font.width, self.rows * font.height
        replacement = font.table.get(0xFFFD, font.table.get(ord("?"), 0))
        lines = []
        for row in range(self.rows):
            for y in range(font.height):
                line = []
                for column, (character, fg, bg) in enumerate(self.cells[row]):
                    if palette is not None:
                        fg, bg = (palette[n] for n in self.numbers[row][column])
                    glyph = font.table.get(ord(character), replacement)
                    line += [fg if font.pixel(glyph, x, y) else bg for x in range(font.width)]
                lines.append(line)
        return width, height, lines


def write_png(path, width, height, lines):
    """Writes rows of 0xRRGGBB as an RGB PNG."""
    raw = b"".join(b"\x00" + b"".join(struct.pack(">I", p)[1:] for p in line) for line in lines)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                  0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

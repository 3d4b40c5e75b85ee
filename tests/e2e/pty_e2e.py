#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The real show on a pseudo-terminal this script holds the other end of.

Unlike a tmux pane, the other end here can stop reading (as a hung
connection or a stopped terminal emulator does), hang up, answer the
start-up queries as it likes (a palette of the user's, answers that cannot
be read), or start the show in a session of its own with no shell to
continue it after a stop. The show is the session's leader and the
pseudo-terminal its controlling terminal. Every signal that ends a process
is sent to it, and a `tmux` on PATH is put in its way.

    pty_e2e.py CASE --show PATH

Every case is bounded in time and kills the show on every way out.
"""

import array
import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import linux_console
from e2e_common import SKIP, Failure, case_parser, check, run_case, wait_for
from show_output import frames_in

CASE_BUDGET_SECONDS = 100  # well inside the ctest timeout
ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[?1049l"
PROMPT = b"Hit any key to return to system"
DEVICE_ATTRIBUTES_QUERY = b"\x1b[c"
DEVICE_ATTRIBUTES_ANSWER = b"\x1b[?64;1;2;6;22c"
SYSCALL_WRITE = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)
SYSCALL_PPOLL = {"x86_64": 271, "aarch64": 73}.get(os.uname().machine)


def controlling_terminal_without_cores():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # signals that dump core leave none here


class PtyShow:
    """The show on a new pseudo-terminal of 160x50 cells (and of `pixels`
    as the kernel tells them), with a thread reading everything it writes
    until told to stop reading. The terminal answers the start-up queries
    with `answer` (nothing by default) once the last of them, device
    attributes, has come; with `answer_delay`, every later device-attributes
    query too, that many seconds after it came, as a real terminal does
    after a frame; `env` adds to the show's environment."""

    def __init__(self, show, term="xterm-256color", columns=160, rows=50, pixels=(0, 0),
                 answer=b"", env=None, answer_delay=None):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, pixels[0], pixels[1]))
        self.modes_before = termios.tcgetattr(self.slave)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.paused = threading.Event()  # set by the reader once it reads no more
        self.done = False
        self.answer = answer
        self.answer_delay = answer_delay
        self.answers_due = []  # when each later query's answer goes
        self.queries_seen = 0
        self.errors = tempfile.TemporaryFile()
        environment = {k: v for k, v in os.environ.items()
                       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY", "COLORTERM")}
        environment["TERM"] = term
        environment.update(env or {})
        self.process = subprocess.Popen(
            [show], stdin=self.slave, stdout=self.slave, stderr=self.errors, env=environment,
            start_new_session=True, preexec_fn=controlling_terminal_without_cores)
        self.pid = self.process.pid
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.done:
            if not self.reading.is_set():
                # Told to stop: no read is under way from here on.
                self.paused.set()
                self.reading.wait(0.05)
                continue
            try:
                now = time.monotonic()
                while self.answers_due and self.answers_due[0] <= now:
                    self.answers_due.pop(0)
                    os.write(self.master, DEVICE_ATTRIBUTES_ANSWER)
                wait = min([0.05] + [due - now for due in self.answers_due[:1]])
                ready, _, _ = select.select([self.master], [], [], max(wait, 0))
                if ready:
                    data = os.read(self.master, 65536)
                    with self.lock:
                        self.output += data
                        asked = DEVICE_ATTRIBUTES_QUERY in self.output
                        queries = self.output.count(DEVICE_ATTRIBUTES_QUERY)
                    if asked and self.answer:
                        os.write(self.master, self.answer)
                        self.answer = b""
                    if self.answer_delay is not None:
                        # The start's query is answered above.
                        later = queries - max(self.queries_seen, 1)
                        self.answers_due += [time.monotonic() + self.answer_delay] * later
                    self.queries_seen = queries
            except OSError:
                time.sleep(0.05)  # the show has ended and the slave side with it

    def seen(self, since=0):
        with self.lock:
            return bytes(self.output[since:])

    def wait_for_output(self, part, seconds, since=0):
        return wait_for(lambda: part in self.seen(since), seconds, f"{part!r} on the terminal")

    def stop_reading(self):
        """Stops reading what the show writes, once a read under way has
        finished."""
        self.paused.clear()
        self.reading.clear()
        check(self.paused.wait(10), "the reading thread did not stop")

    def frames(self, since=0):
        """The frames the show has drawn since `since` bytes (see frames_in)."""
        return frames_in(self.seen(since))

    def typed_all(self):
        """Whether the show has read everything typed to it."""
        return waiting_bytes(self.slave) == 0

    def send(self, data):
        os.write(self.master, data)

    def answer_in_pieces(self, pieces):
        """Plays a slow terminal: once the show is past its start (it has
        asked its questions, the device attributes last, stopped waiting
        for the answers, drawn its first frame and waits for the next
        refresh, reading keys all the while), sends each (pause, bytes) of
        `pieces` in turn. The pauses are the terminal's: how its answers
        come in is what the case is about, not a wait for the show."""
        wait_for(lambda: past_the_start(self), 30, "the show past its start", interval=0.001)
        for pause, data in pieces:
            time.sleep(pause)
            self.send(data)

    def errors_so_far(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace")

    def peak_memory_kib(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def alive(self):
        return self.process.poll() is None

    def exit_status(self, seconds):
        """The show's exit status as a shell reports it, or None if it is
        still running after `seconds`."""
        try:
            code = self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None
        return 128 - code if code < 0 else code

    def modes(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        self.done = True
        self.reader.join()
        os.close(self.master)
        self.master = None

    def close(self):
        self.done = True
        self.reader.join()
        if self.alive():
            self.process.kill()
            self.process.wait()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        errors = self.errors_so_far()
        if errors:
            print("the show's standard error:\n" + errors)


def syscall(pid):
    """The system call a process sleeps in, as its number and arguments (a
    running one has "running"), or None where /proc does not tell."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return None
    return fields or None


def waiting_bytes(fd):
    """The bytes written to the pseudo-terminal that wait for `fd`'s end to
    read them."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def blocked_in_write(show):
    """A look for whether the show is stuck in write() on a terminal that
    does not read: a function that is true once two looks in a row have
    found the show asleep, in write() where /proc tells the system call,
    with the same bytes piled up unread on the pseudo-terminal. (Between
    two looks a refresh or more passes: a show that still got its bytes
    through would have added to the pile.)"""
    last = []

    def look():
        call = syscall(show.pid)
        now = (process_state(show.pid), call[0] if call else None, waiting_bytes(show.master))
        seen = last[:] == [now]
        last[:] = [now]
        state, number, piled = now
        return (seen and state == "S" and piled > 0
                and (number is None or SYSCALL_WRITE is None or number == str(SYSCALL_WRITE)))
    return look


def waiting_for_a_key(show):
    """Whether the show sits at its prompt waiting for a key: the terminal
    in the prompt's raw mode, the show asleep, where /proc tells the system
    call in a ppoll() without a timeout."""
    if show.modes()[3] & termios.ICANON:
        return False
    return asleep_in_ppoll(show.pid, timeout=False)


def past_the_start(show):
    """Whether the show has drawn after its queries (its wait for the
    answers is over) and sleeps until its next refresh: in ppoll() with a
    timeout, where /proc tells the system call."""
    if not show.seen().partition(DEVICE_ATTRIBUTES_QUERY)[2]:
        return False
    return asleep_in_ppoll(show.pid, timeout=True)


def asleep_in_ppoll(pid, timeout):
    """Whether `pid` sleeps in ppoll() with a timeout, or without one, where
    /proc tells the system call; asleep is enough where it does not."""
    if process_state(pid) != "S":
        return False
    call = syscall(pid)
    if call is None or SYSCALL_PPOLL is None:
        return True
    return (call[0] == str(SYSCALL_PPOLL) and len(call) > 3
            and (int(call[3], 16) != 0) == timeout)


def check_modes_back(show):
    check(show.modes() == show.modes_before,
          f"tty modes changed: before {show.modes_before}, after {show.modes()}")


def ending_by(number):
    """How signal `number` ends the show, as its return code: an end signal
    with status 128 + its number, any other by the signal itself (negative)."""
    return 128 + number if number in END_SIGNALS else -number


def check_ended(show, expected, seconds, what):
    """The show ended within `seconds` of `what` with return code `expected`."""
    try:
        code = show.process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        raise Failure(f"the show is still alive {seconds} s after {what}")
    check(code == expected, f"after {what} the show ended with {code} (negative: by that "
          f"signal), expected {expected}")


# --- A terminal that tells its palette ----------------------------------------

PALETTE_ENTRIES = range(240, 256)


def user_colour(entry):
    """A colour of each entry's own, in the terminal's words: the digits
    differ in number between components, so that each must come back as told."""
    return b"rgb:%04x/%02x/%x" % (entry * 0x101, 255 - entry, entry % 16)


def palette_answer(colours):
    """The terminal's answers for the entries of `colours`, one OSC 4 each."""
    return b"".join(b"\x1b]4;%d;%s\x07" % (entry, colour) for entry, colour in colours.items())


def palette_back(colours, reset):
    """What gives the entries back, one to a sequence: those of `colours` set
    to their colour, then those of `reset` reset to the terminal's own."""
    return (b"".join(b"\x1b]4;%d;%s\x07" % (entry, colour) for entry, colour in colours.items())
            + b"".join(b"\x1b]104;%d\x07" % entry for entry in reset))


USER_PALETTE = {entry: user_colour(entry) for entry in PALETTE_ENTRIES}
XTERM_IDENTITY = b"\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;22c"
# The screen cleared and the cursor at the top (where there is no alternate
# screen, nothing of the picture stays), the main screen and the cursor back.
LEAVING = b"\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l"


PASS_END = b"\x07\x00"  # the last entry of a pass, and the NUL that makes xterm show it


def palette_steps(show, least):
    """Whether palette mode has set its entries `least` times: the whole
    palette at first, then a step of the light each time."""
    seen = show.seen()
    return ENTER_SCREEN in seen and seen.partition(ENTER_SCREEN)[2].count(PASS_END) >= least


def nothing_drawn(show):
    """The show gave the main screen back without drawing on the alternate
    one: nothing after its last query but the way back."""
    return show.seen().partition(DEVICE_ATTRIBUTES_QUERY)[2] == LEAVING


def check_given_back(show, ending):
    """The last bytes the show wrote give the terminal back as `ending` says,
    and its modes are as they were."""
    try:
        wait_for(lambda: show.seen().endswith(ending), 10, "the terminal given back",
                 interval=0.05)
    except Failure:
        raise Failure(f"the show's last bytes {show.seen()[-160:]!r} do not end in {ending!r}")
    check_modes_back(show)


# --- The cases ----------------------------------------------------------------

def blocked_write(number):
    """The terminal stops reading while the palette turns: the show blocks
    in write(). A signal still ends it at once, as that signal ends it (an
    end signal with 128 + the signal), the terminal's modes given back and
    its output left blocking."""
    def case(show_path, sanitized):
        show = PtyShow(show_path)
        try:
            show.wait_for_output(ENTER_SCREEN, 30)
            wait_for(lambda: len(show.seen()) > 200000, 60, "the picture to build up")
            show.stop_reading()
            wait_for(blocked_in_write(show), 60, "the show to block in write()", interval=0.05)
            os.kill(show.pid, number)
            check_ended(show, ending_by(number), 10, f"signal {number}")
            check_modes_back(show)
            flags = fcntl.fcntl(show.slave, fcntl.F_GETFL)
            check(flags & os.O_NONBLOCK == 0, "the terminal was left non-blocking")
        finally:
            show.close()
    return case


def ends_by_signal(number):
    """In palette mode on a terminal that told its palette, every signal
    that would end the process gives the terminal back first: the user's
    palette entries exactly as told, the main screen and the cursor, the
    modes. The end signals then end the show with 128 + the signal, every
    other ends it by that signal, as it would have ended it untouched."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, answer=palette_answer(USER_PALETTE) + XTERM_IDENTITY)
        try:
            wait_for(lambda: palette_steps(show, 20), 30, "palette mode's light to run")
            os.kill(show.pid, number)
            check_ended(show, ending_by(number), 10, f"signal {number}")
            check_given_back(show, palette_back(USER_PALETTE, []) + LEAVING)
        finally:
            show.close()
    return case


def quit_and_check_given_back(show, ending):
    show.send(b"q")
    check_ended(show, 0, 10, "q")
    check_given_back(show, ending)


def palette_answered_oddly(answer, given_back):
    """A terminal whose palette answers are partly unreadable, or cut short
    by the end of the wait: on Q every entry it told comes back as told,
    and only the others are reset to its own colours."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, answer=answer)
        try:
            wait_for(lambda: palette_steps(show, 5), 30, "palette mode's light to run")
            quit_and_check_given_back(show, given_back + LEAVING)
        finally:
            show.close()
    return case


UNREADABLE = {240: b"#ff0000", 241: b"", 242: b"rgb:12345/0/0"}
TOLD = {entry: colour for entry, colour in USER_PALETTE.items() if entry not in UNREADABLE}
FIRST_THREE = {entry: USER_PALETTE[entry] for entry in (240, 241, 242)}
AFTER_THREE = [entry for entry in PALETTE_ENTRIES if entry not in FIRST_THREE]


def case_stray_palette_answer_on_the_console(show_path, sanitized):
    """The Linux console is asked for no palette entry: an answer for one
    arriving during the wait (typed, or left over from another program)
    does not make palette mode, whose sequences the console would print:
    only the console's own palette is set and reset."""
    show = PtyShow(show_path, term="linux", answer=b"\x1b]4;241;rgb:12/34/56\x07\x1b[?6c")
    try:
        show.wait_for_output(ENTER_SCREEN, 30)
        wait_for(lambda: len(show.seen().partition(ENTER_SCREEN)[2]) > 20000, 30,
                 "the picture to build up")
        quit_and_check_given_back(show, CONSOLE_RESET + LEAVING)
        check(b"\x1b]4;" not in show.seen() and b"\x1b]104;" not in show.seen(),
              "palette mode's sequences sent to the console")
    finally:
        show.close()


# --- The Linux console's font, palette and the locale's characters ------------

CONSOLE_COLUMNS, CONSOLE_ROWS = 100, 37  # 800x600 pixels in an 8x16 font
CONSOLE_RESET = b"\x1b]R"
# A colour of the ring lit: one a pass.
CONSOLE_LIT = re.compile(rb"\x1b\]P([1-9a])ffffff")
FRAME_RED, BANNER_BLUE, WHITE = 0xE72828, 0x6565F3, 0xFFFFFF


def console_show(show_path, term="linux", env=None):
    return PtyShow(show_path, term=term, columns=CONSOLE_COLUMNS, rows=CONSOLE_ROWS,
                   env={"LC_ALL": "C.UTF-8", **(env or {})})


def console_passes(show, least):
    """Whether the light has run `least` passes in the console's palette."""
    return len(CONSOLE_LIT.findall(show.seen().partition(ENTER_SCREEN)[2])) >= least


def drawn_text(output):
    """What `output` writes as text, without its escape sequences and the
    NULs that pad them."""
    return linux_console.CONTROL.sub(b"", output).replace(b"\x00", b"")


def check_console_picture(output, encoding="utf-8"):
    """The picture as the console shows it: the frame red all round, the
    banner blue across the middle, and the light moving from one colour of
    the ring to the next, its cells drawn again each pass."""
    drawing = output.partition(ENTER_SCREEN)[2].partition(CONSOLE_RESET)[0]
    screen = linux_console.Screen(CONSOLE_COLUMNS, CONSOLE_ROWS, encoding)
    passes = list(CONSOLE_LIT.finditer(drawing))
    check(len(passes) >= 12, f"only {len(passes)} passes of the light")
    lit = [int(p.group(1), 16) for p in passes]
    check(all(b == a % 10 + 1 for a, b in zip(lit, lit[1:])),
          f"the light does not go round the ring in order: {lit[:20]}")
    shown, at = [], 0
    for p in passes[1:]:
        screen.feed(drawing[at:p.start()])
        at = p.start()
        shown.append({(r, c) for r in range(screen.rows) for c in range(screen.columns)
                      if screen.visible(r, c) == WHITE})
    for before, after in zip(shown, shown[1:]):
        check(len(before) >= 20 and before != after,
              f"the light lights {len(before)} cells, then {len(after)}, "
              f"{len(before & after)} of them the same")
    # The picture's box: the cells drawn in, as the picture centred in 4:3
    # may leave a column or a row of the screen out.
    drawn = [(r, c) for r in range(screen.rows) for c in range(screen.columns)
             if screen.visible(r, c) is not None]
    top, bottom = min(r for r, _ in drawn), max(r for r, _ in drawn)
    left, right = min(c for _, c in drawn), max(c for _, c in drawn)
    border = ({(top, c) for c in range(left, right + 1)} | {(bottom, c) for c in range(left, right + 1)}
              | {(r, left) for r in range(top, bottom + 1)} | {(r, right) for r in range(top, bottom + 1)})
    red = sum(screen.visible(r, c) == FRAME_RED for r, c in border)
    check(red >= 0.9 * len(border), f"the frame shows in {red} of the {len(border)} border cells")
    blue = [(r, c) for r in range(screen.rows) for c in range(screen.columns)
            if screen.visible(r, c) == BANNER_BLUE]
    middle = [r for r, _ in blue if screen.rows // 3 <= r < screen.rows * 2 // 3]
    check(len(blue) >= 100 and len(middle) >= 0.9 * len(blue),
          f"the banner shows in {len(blue)} cells, {len(middle)} of them in the middle third")
    print(f"frame in {red} of {len(border)} border cells, banner in {len(blue)} cells, "
          f"the light in {min(map(len, shown))} to {max(map(len, shown))} cells a pass")


def case_console_characters_in_its_fonts(show_path, sanitized):
    """TERM=linux and no virtual console to ask (as over SSH): every
    character the show prints has a glyph in console-setup's Uni2-Fixed16
    and Lat15-Fixed16, the picture is still the show's, and Q gives the
    console's palette back."""
    fonts = [linux_console.console_font(name) for name in ("Uni2-Fixed16", "Lat15-Fixed16")]
    show = console_show(show_path)
    try:
        wait_for(lambda: console_passes(show, 30), 60, "the light to run in the console's palette")
        quit_and_check_given_back(show, CONSOLE_RESET + LEAVING)
        output = show.seen()
        text = drawn_text(output.partition(ENTER_SCREEN)[2]).decode("utf-8")
        printed = sorted(set(text))
        for font, name in zip(fonts, ("Uni2-Fixed16", "Lat15-Fixed16")):
            missing = [c for c in printed if not font.has(c)]
            check(not missing, f"{len(missing)} of the {len(printed)} characters printed have no "
                  f"glyph in {name}: {''.join(missing)!r}")
        print(f"{len(printed)} characters printed, all in both fonts: {''.join(printed)!r}")
        check(b"\x1b]4;" not in output, "palette mode's sequences sent to the console")
        check_console_picture(output)
    finally:
        show.close()


def console_palette_back_by_signal(number):
    """A signal that ends the show on the console gives its palette back
    before the screen, as Q does."""
    def case(show_path, sanitized):
        show = console_show(show_path)
        try:
            wait_for(lambda: console_passes(show, 12), 60, "the light to run")
            os.kill(show.pid, number)
            check_ended(show, ending_by(number), 10, f"signal {number}")
            check_given_back(show, CONSOLE_RESET + LEAVING)
        finally:
            show.close()
    return case


def check_locale_output(show, allowed, what):
    """Quits the show, then checks that every byte it drew with is in
    `allowed` (a function of the text written) and that it drew."""
    quit_and_check_given_back(show, LEAVING)
    text = drawn_text(show.seen().partition(ENTER_SCREEN)[2])
    check(len(text.strip(b" ")) > 1000, f"{what}: only {len(text)} bytes of text drawn")
    bad = sorted({b for b in text if not allowed(b)})
    check(not bad, f"{what}: bytes {bytes(bad)!r} drawn")
    high = sorted({b for b in text if b >= 0x80})
    print(f"{what}: {len(set(text))} bytes drawn, {bytes(high)!r} above ASCII")
    return text


def ascii_in_the_locale(term, env):
    """A locale whose character set is ASCII (C, POSIX): the show writes
    nothing but ASCII, on the console or in a terminal emulator."""
    def case(show_path, sanitized):
        show = console_show(show_path, term=term, env=env)
        try:
            wait_for(lambda: len(show.seen().partition(ENTER_SCREEN)[2]) > 50000, 60,
                     "the picture to build up")
            check_locale_output(show, lambda b: b < 0x80, f"TERM={term} {env}")
        finally:
            show.close()
    return case


def made_locale(charmap):
    """A locale of en_US in `charmap`, made in a folder of its own with
    localedef: the environment for it, and the folder; None where localedef
    or the locales' sources are missing."""
    if shutil.which("localedef") is None or not os.path.exists("/usr/share/i18n/locales/en_US"):
        return None
    folder = tempfile.mkdtemp(prefix="corvantis-locale-")
    name = f"en_US.{charmap}"
    made = subprocess.run(["localedef", "-c", "-i", "en_US", "-f", charmap, f"{folder}/{name}"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if not os.path.isdir(f"{folder}/{name}"):
        shutil.rmtree(folder)
        raise Failure(f"localedef made no {name}: {made.stderr.decode()[-400:]}")
    return {"LOCPATH": folder, "LC_ALL": name}, folder


def in_a_made_locale(charmap, term, allowed, check_text):
    """The show in a locale of `charmap` made for the case: every byte it
    draws is one `allowed`, and its text passes `check_text`."""
    def case(show_path, sanitized):
        made = made_locale(charmap)
        if made is None:
            print("SKIP: localedef or the locales' sources (package locales) are not installed")
            return SKIP
        env, folder = made
        show = console_show(show_path, term=term, env=env)
        try:
            wait_for(lambda: len(show.seen().partition(ENTER_SCREEN)[2]) > 50000, 60,
                     "the picture to build up")
            check_text(check_locale_output(show, allowed, f"TERM={term} in {charmap}"))
        finally:
            show.close()
            shutil.rmtree(folder)
    return case


def no_c1(byte):
    """A byte a terminal takes for text: no C0 or C1 control."""
    return 0x20 <= byte < 0x7F or byte >= 0xA0


def lat15_has_all(text):
    font = linux_console.console_font("Lat15-Fixed16")
    missing = {c for c in text.decode("latin-1") if not font.has(c)}
    check(not missing, f"characters with no glyph in Lat15-Fixed16: {''.join(sorted(missing))!r}")


def code_page_437_blocks(text):
    blocks = {b for b in text if b in b"\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf"}
    check(len(blocks) >= 2, f"code page 437's blocks and shades hardly used: {bytes(blocks)!r}")


class TmuxOnPath:
    """A `tmux` first on PATH that notes each time it is run, and then hangs
    in a child of its own. With TMUX set the show believes itself in tmux,
    and the pseudo-terminal does not say which tmux it is: the show must
    still run no program found through the environment."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="corvantis-tmux-")
        self.pids = os.path.join(self.folder, "pids")
        script = os.path.join(self.folder, "tmux")
        with open(script, "w") as out:
            out.write("#!/bin/sh\n"
                      f"echo $$ >> '{self.pids}'\n"
                      "sleep 60 &\n"
                      f"echo $! >> '{self.pids}'\n"
                      "wait\n")
        os.chmod(script, 0o755)
        self.env = {"TMUX": "/tmp/tmux-1000/default,1,0",
                    "PATH": self.folder + os.pathsep + os.environ.get("PATH", "")}

    def started(self):
        """The command and its sleeping child, as far as they were started."""
        try:
            with open(self.pids) as f:
                return [int(line) for line in f.read().split()]
        except FileNotFoundError:
            return []

    def close(self):
        for pid in self.started():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


def process_state(pid):
    """A process's state letter (Z for one ended and not yet waited for), or
    None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def case_tmux_on_path_never_run(show_path, sanitized):
    """Inside tmux that does not say which it is, the show asks the terminal
    outside through tmux (nothing answers here) and runs no `tmux` of PATH's:
    it draws after the wait for the answers, and Q ends it as usual."""
    tmux = TmuxOnPath()
    show = PtyShow(show_path, env=tmux.env)
    try:
        wait_for(lambda: past_the_start(show), 30, "the first frame after the queries",
                 interval=0.01)
        check(b"\x1bPtmux;" in show.seen().partition(ENTER_SCREEN)[0],
              "no passthrough to the terminal outside tmux before the show's screen")
        quit_and_check_given_back(show, LEAVING)
        check(not tmux.started(), "the show ran the tmux it found on PATH")
    finally:
        show.close()
        tmux.close()


def case_tmux_on_path_sigterm(show_path, sanitized):
    """SIGTERM as soon as the show has asked the terminal outside tmux, and
    tmux itself, ends it with 128 + 15, the terminal's modes as they were,
    having run no `tmux` of PATH's."""
    tmux = TmuxOnPath()
    show = PtyShow(show_path, env=tmux.env)
    try:
        show.wait_for_output(DEVICE_ATTRIBUTES_QUERY, 30)
        os.kill(show.pid, signal.SIGTERM)
        check_ended(show, 128 + signal.SIGTERM, 10, "SIGTERM")
        check_given_back(show, LEAVING)
        check(not tmux.started(), "the show ran the tmux it found on PATH")
    finally:
        show.close()
        tmux.close()


def at_the_prompt(number):
    """With TERM=dumb the show ends with the early fault and waits at its
    prompt: an end signal ends the wait with 128 + the signal, a hang-up
    (the terminal closed) with 129."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, term="dumb")
        try:
            show.wait_for_output(PROMPT, 30)
            wait_for(lambda: waiting_for_a_key(show) or not show.alive(), 30,
                     "the show to wait for a key at its prompt", interval=0.01)
            check(show.alive(), "the show did not wait for a key")
            if number is None:
                show.hang_up()
                expected = 128 + signal.SIGHUP
            else:
                os.kill(show.pid, number)
                expected = 128 + number
            status = show.exit_status(10)
            check(status is not None, "the show still waits for a key 10 s later")
            check(status == expected, f"exit status {status}, expected {expected}")
            if number is not None:
                check_modes_back(show)
        finally:
            show.close()
    return case


def case_orphaned_stop(show_path, sanitized):
    """SIGTSTP to a show whose process group has no shell to continue it:
    the kernel drops the stop, and the show takes the terminal back at once,
    raw, on its own screen, so that a plain q quits."""
    show = PtyShow(show_path)
    try:
        show.wait_for_output(ENTER_SCREEN, 30)
        wait_for(lambda: len(show.seen()) > 100000, 60, "the picture to build up")
        mark = len(show.seen())
        os.kill(show.pid, signal.SIGTSTP)
        show.wait_for_output(LEAVE_SCREEN, 10, since=mark)
        after_leave = mark + show.seen(mark).index(LEAVE_SCREEN)
        show.wait_for_output(ENTER_SCREEN, 5, since=after_leave)
        wait_for(lambda: show.modes()[3] & (termios.ICANON | termios.ECHO) == 0, 5,
                 "raw mode again")
        check(show.alive(), "the show ended")
        show.send(b"q")
        status = show.exit_status(10)
        check(status is not None, "q did not quit the show after the dropped stop")
        check(status == 0, f"exit status {status}, expected 0")
        check_modes_back(show)
    finally:
        show.close()


def case_crash_while_asking(show_path, sanitized):
    """A crash while the show waits for the terminal's replies to its
    queries (a terminal that answers nothing makes it wait longest) still
    gives the terminal its main screen and its modes back."""
    show = PtyShow(show_path)
    try:
        deadline = time.monotonic() + 30
        while DEVICE_ATTRIBUTES_QUERY not in show.seen():
            check(time.monotonic() < deadline, "the show sent no device-attributes query")
            time.sleep(0.001)
        os.kill(show.pid, signal.SIGSEGV)
        check(show.exit_status(10) is not None, "the show is still alive 10 s after the crash")
        check_given_back(show, LEAVING)
        check(nothing_drawn(show), "the crash came too late: the show drew "
              f"{show.seen().partition(DEVICE_ATTRIBUTES_QUERY)[2][:160]!r}")
    finally:
        show.close()


def check_draws_and_quits(show, memory_kib=None):
    """The show has started and keeps drawing; q ends it with 0 and gives the
    terminal back, with nothing on standard error (a sanitizer's report)."""
    show.wait_for_output(ENTER_SCREEN, 30)
    started = len(show.seen())
    wait_for(lambda: len(show.seen()) > started, 30, "the show to draw")
    drawn = len(show.seen())
    wait_for(lambda: len(show.seen()) > drawn, 30, "the show to go on drawing")
    check(show.alive(), "the show ended by itself")
    if memory_kib is not None:
        peak = show.peak_memory_kib()
        check(peak < memory_kib, f"the show took {peak} KiB at its peak, more than {memory_kib}")
    mark = len(show.seen())
    show.send(b"q")
    check_ended(show, 0, 10, "q")
    # The show has ended; what it wrote last may still be on its way to the
    # reading thread.
    show.wait_for_output(LEAVE_SCREEN, 5, since=mark)
    check_modes_back(show)
    errors = show.errors_so_far()
    check(errors == "", f"the show wrote to standard error: {errors[:2000]}")


# Well above what the show needs (some 30 MB), well below what a picture
# of a cell to each of 10000x10000 cells takes.
MEMORY_BOUND_KIB = 256 * 1024


def sizes_beyond_any_screen(answers, columns=160, rows=50, pixels=(0, 0)):
    """A terminal, or whatever is on the other end of the line, that tells
    sizes no real screen has (in its answers or through the kernel), all
    with sixel graphics: the show starts, draws in a sane size and memory,
    and answers q."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, columns=columns, rows=rows, pixels=pixels,
                       answer=answers + b"\x1b[?64;4c")
        try:
            check_draws_and_quits(show, MEMORY_BOUND_KIB)
        finally:
            show.close()
    return case


# The replies of a terminal that keeps its palette to itself, in the order
# of the questions: its name (here with a q in it), its cell size, device
# attributes.
NAME_ANSWER = b"\x1bP>|quartz(1)\x1b\\"
ALL_ANSWERS = NAME_ANSWER + b"\x1b[6;20;10t" + b"\x1b[?64;1;2c"
# Frames the show draws, once it has read the replies and the picture
# stands, before it is taken to have gone on: it takes one key a pass (a
# pass is a frame in cells), at most 15 keys wait, and an unfinished
# sequence is given up after half a second. 60 frames take a second at
# least: the show refreshes 60 times a second at most.
FRAMES_PAST_THE_REPLIES = 60


def late_replies(pieces):
    """The terminal's replies come after the show has stopped waiting for
    them (past its start, during which a pause inside a reply may pass while
    the show is busy and go unseen), in pieces: no byte of them is a key
    (the q in the terminal's name would end the show once the picture
    stands and keys are read); the show goes on until q is typed."""
    def case(show_path, sanitized):
        show = PtyShow(show_path)
        try:
            show.answer_in_pieces(pieces)
            wait_for(lambda: len(show.seen()) > 100000 or not show.alive(), 60,
                     "the picture to build up")
            wait_for(lambda: show.typed_all() or not show.alive(), 30,
                     "the show to read the replies", interval=0.01)
            mark = len(show.seen())
            wait_for(lambda: show.frames(mark) >= FRAMES_PAST_THE_REPLIES or not show.alive(),
                     60, f"{FRAMES_PAST_THE_REPLIES} frames after the replies")
            check(show.alive(), "the reply was taken for keys: the show ended by itself")
            check_draws_and_quits(show)
        finally:
            show.close()
    return case


# A held key as a terminal sends it: the key's bytes once, again after the
# keyboard's delay, then every period, 25 times a second, as X's and
# sway's defaults repeat.
REPEAT_DELAY, REPEAT_PERIOD = 0.6, 0.04
HOLD_SECONDS = 10
# How soon Q must end the show, whatever came before it.
QUIT_SECONDS = 1


def hold_key(show, key, seconds):
    """`key` held for `seconds`, its bytes sent as a terminal sends a held
    key's repeats. The pauses are the keyboard's, not a wait for the show."""
    pressed = time.monotonic()
    show.send(key)
    due = pressed + REPEAT_DELAY
    while due < pressed + seconds:
        time.sleep(max(0.0, due - time.monotonic()))
        show.send(key)
        due += REPEAT_PERIOD


def palette_show(show_path):
    """The show in palette mode, its light running: each pass ends in
    PASS_END."""
    show = PtyShow(show_path, answer=palette_answer(USER_PALETTE) + XTERM_IDENTITY)
    wait_for(lambda: palette_steps(show, 20), 30, "palette mode's light to run")
    return show


def check_quits_within(show, since, what):
    """The show ends with 0 within QUIT_SECONDS of `since` (a monotonic
    time), the terminal given back."""
    check_ended(show, 0, 30, what)
    took = time.monotonic() - since
    check(took < QUIT_SECONDS, f"{what}: the show took {took:.2f} s to end")
    show.wait_for_output(LEAVE_SCREEN, 5)
    check_modes_back(show)


def case_q_after_a_held_key(show_path, sanitized):
    """S held for ten seconds, the terminal sending its repeats, slows the
    light down (each repeat read as a press: the bytes say nothing of a
    repeat); Q right after ends the show within a second, with 0."""
    show = palette_show(show_path)
    try:
        hold_key(show, b"s", HOLD_SECONDS - 1)
        mark = len(show.seen())
        hold_key(show, b"s", 1)
        # Slowed down: at full speed 60 passes would have come in the last
        # second of the hold. The terminal marks no repeats, so each is read
        # as a press, and cuts short the wait of the pass it comes in: a pass
        # for each at most.
        slowed = show.seen(mark).count(PASS_END)
        check(slowed <= 1 / REPEAT_PERIOD + 5,
              f"{slowed} passes in the last second of S held: not slowed down")
        sent = time.monotonic()
        show.send(b"q")
        check_quits_within(show, sent, "q after S held")
    finally:
        show.close()


def case_keys_typed_quickly(show_path, sanitized):
    """F, S and Q typed quickly in turn, 30 ms apart, while a pass waits
    long: each is read, in a pass of its own (each cuts the wait of the pass
    before short), and Q ends the show within a second."""
    show = palette_show(show_path)
    try:
        # Slowed down first, by S typed thirty times, 20 ms apart: each is
        # read in a pass of one refresh, then each pass lasts 31 (half a
        # second).
        mark = len(show.seen())
        for _ in range(30):
            show.send(b"s")
            time.sleep(0.02)
        wait_for(lambda: show.seen(mark).count(PASS_END) > 30, 30, "the thirty keys read")
        passes = show.seen().count(PASS_END)
        wait_for(lambda: show.seen().count(PASS_END) > passes, 30, "a slow pass", interval=0.002)
        mark = len(show.seen())
        # The keys come a tenth of a second into that pass, once it has
        # polled (for a refresh) and waits: the pass that polled before them
        # has nothing of theirs.
        time.sleep(0.1)
        sent = time.monotonic()
        for key in (b"f", b"s"):
            show.send(key)
            time.sleep(0.03)
        show.send(b"q")
        check_quits_within(show, sent, "f, s and q typed quickly")
        taken = show.seen(mark).partition(LEAVE_SCREEN)[0].count(PASS_END)
        check(taken == 3, f"f, s and q were read in {taken} passes, not one each")
    finally:
        show.close()


def owed_answers_let_in(number):
    """A terminal that answers every device-attributes query 30 ms after it
    came, as a busy one does after a frame: when the show ends (on q, or on
    signal `number` through its handler) with an answer on its way, it
    reads it in before it gives the terminal back. No answer lands at the
    shell's prompt: the terminal, cooked again, echoes nothing before a key
    typed once the show has ended."""
    def case(show_path, sanitized):
        show = PtyShow(show_path, answer=palette_answer(USER_PALETTE) + XTERM_IDENTITY,
                       answer_delay=0.03)
        try:
            wait_for(lambda: palette_steps(show, 20), 30, "palette mode's light to run")
            if number is None:
                show.send(b"q")
                check_ended(show, 0, 10, "q")
            else:
                os.kill(show.pid, number)
                check_ended(show, ending_by(number), 10, f"signal {number}")
            wait_for(lambda: not show.answers_due, 5, "the terminal's last answers")
            show.send(b"Z")
            show.wait_for_output(b"Z", 5, since=len(show.seen()) - len(LEAVING))
            check(show.seen().endswith(LEAVING + b"Z"),
                  f"answers left for the shell: {show.seen()[-80:]!r}")
        finally:
            show.close()
    return case


def case_never_answers(show_path, sanitized):
    """A terminal that answers no question at all: the show starts, and an
    Escape followed by q (a reply never begins so) is Escape, then Q."""
    show = PtyShow(show_path)
    try:
        show.wait_for_output(ENTER_SCREEN, 30)
        show.send(b"\x1b")
        wait_for(show.typed_all, 10, "the show to read the Escape", interval=0.001)
        # q comes as a person types it, after the Escape's wait for the rest
        # of a sequence (50 ms) is over: once the show has read the Escape
        # and drawn a dozen frames since, each a refresh of its 60 Hz clock
        # (a frame or two may have been on their way before the Escape was
        # read).
        mark = len(show.seen())
        wait_for(lambda: show.frames(mark) >= 12 or not show.alive(), 30,
                 "a dozen frames after the Escape", interval=0.01)
        show.send(b"q")
        check_ended(show, 0, 10, "Escape and q")
        check_modes_back(show)
    finally:
        show.close()


def case_queries_on_the_alternate_screen(show_path, sanitized):
    """The start-up queries go to the alternate screen, before anything
    else: a terminal that prints a query it does not know (urxvt prints the
    kitty one) prints it where the first frame clears it, never on the
    user's screen."""
    show = PtyShow(show_path, answer=palette_answer(USER_PALETTE) + XTERM_IDENTITY)
    try:
        show.wait_for_output(DEVICE_ATTRIBUTES_QUERY, 30)
        seen = show.seen()
        check(seen.startswith(ENTER_SCREEN), f"the show began with {seen[:40]!r}")
        for query in (b"\x1b]4;240;?\x07", b"\x1b_G", b"\x1b[>q"):
            check(query in seen.partition(ENTER_SCREEN)[2], f"{query!r} not asked")
        wait_for(lambda: palette_steps(show, 3), 30, "palette mode's light to run")
        quit_and_check_given_back(show, palette_back(USER_PALETTE, []) + LEAVING)
    finally:
        show.close()


# Every signal whose default action ends the process, but the crash signals
# (a sanitizer reports those its own way) and SIGINT (ignored, like Ctrl+C).
END_SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
ENDING_SIGNALS = END_SIGNALS + (
    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGXCPU,
    signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGTRAP, signal.SIGSYS,
    signal.SIGSTKFLT, signal.SIGPWR, signal.SIGIO, signal.SIGRTMIN, signal.SIGRTMAX)

CASES = {
    **{f"ends_by_{signal.Signals(n).name.lower()}": ends_by_signal(n) for n in ENDING_SIGNALS},
    "palette_unreadable_answers": palette_answered_oddly(
        palette_answer({**UNREADABLE, **TOLD}) + XTERM_IDENTITY,
        palette_back(TOLD, UNREADABLE)),
    "palette_wait_ended_after_three_answers": palette_answered_oddly(
        palette_answer(FIRST_THREE), palette_back(FIRST_THREE, AFTER_THREE)),
    "stray_palette_answer_on_the_console": case_stray_palette_answer_on_the_console,
    "console_characters_in_its_fonts": case_console_characters_in_its_fonts,
    **{f"console_palette_back_by_{signal.Signals(n).name.lower()}":
       console_palette_back_by_signal(n) for n in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1)},
    "ascii_on_the_console_in_c": ascii_in_the_locale("linux", {"LC_ALL": "C"}),
    "ascii_on_the_console_in_posix": ascii_in_the_locale(
        "linux", {"LC_ALL": "", "LC_CTYPE": "", "LANG": "POSIX"}),
    "ascii_in_xterm_in_c": ascii_in_the_locale("xterm-256color", {"LC_ALL": "C"}),
    "latin1_on_the_console": in_a_made_locale("ISO-8859-1", "linux", lambda b: b < 0x80,
                                              lat15_has_all),
    "latin1_in_xterm": in_a_made_locale("ISO-8859-1", "xterm-256color", no_c1, lambda text: None),
    "code_page_437_in_xterm": in_a_made_locale("IBM437", "xterm-256color", no_c1,
                                               code_page_437_blocks),
    "tmux_on_path_never_run": case_tmux_on_path_never_run,
    "tmux_on_path_sigterm": case_tmux_on_path_sigterm,
    "blocked_write_sigterm": blocked_write(signal.SIGTERM),
    "blocked_write_sighup": blocked_write(signal.SIGHUP),
    "blocked_write_sigquit": blocked_write(signal.SIGQUIT),
    "blocked_write_sigpipe": blocked_write(signal.SIGPIPE),
    "blocked_write_sigusr1": blocked_write(signal.SIGUSR1),
    "prompt_sigterm": at_the_prompt(signal.SIGTERM),
    "prompt_sighup": at_the_prompt(signal.SIGHUP),
    "prompt_sigquit": at_the_prompt(signal.SIGQUIT),
    "prompt_hang_up": at_the_prompt(None),
    "orphaned_stop": case_orphaned_stop,
    "crash_while_asking": case_crash_while_asking,
    "cells_of_20000_pixels_answered": sizes_beyond_any_screen(b"\x1b[6;20000;20000t"),
    "cells_of_3000_pixels_answered": sizes_beyond_any_screen(b"\x1b[6;3000;3000t"),
    "sizes_beyond_an_int_answered": sizes_beyond_any_screen(
        b"\x1b[4;2147483647;2147483647t\x1b[6;2147483647;2147483647t"),
    "cells_of_20000_pixels_from_the_kernel": sizes_beyond_any_screen(
        b"", columns=3, rows=3, pixels=(60000, 60000)),
    "grid_of_10000_cells": sizes_beyond_any_screen(b"", columns=10000, rows=10000),
    "late_reply_escape_then_the_rest": late_replies(
        [(0, b"\x1b"), (0.1, ALL_ANSWERS[1:])]),
    "late_reply_string_stalled": late_replies(
        [(0, ALL_ANSWERS[:4]), (0.6, ALL_ANSWERS[4:])]),
    "late_replies_every_byte_60_ms_apart": late_replies(
        [(0 if i == 0 else 0.06, ALL_ANSWERS[i:i + 1]) for i in range(len(ALL_ANSWERS))]),
    "owed_answers_let_in_after_q": owed_answers_let_in(None),
    "owed_answers_let_in_after_sigusr1": owed_answers_let_in(signal.SIGUSR1),
    "never_answers": case_never_answers,
    "q_after_a_held_key": case_q_after_a_held_key,
    "keys_typed_quickly": case_keys_typed_quickly,
    "queries_on_the_alternate_screen": case_queries_on_the_alternate_screen,
}


def main():
    parser = case_parser(CASES)
    parser.add_argument("--show", required=True)
    parser.add_argument("--sanitized", action="store_true")
    arguments = parser.parse_args()

    show = os.path.abspath(arguments.show)
    return run_case(arguments.case, lambda: CASES[arguments.case](show, arguments.sanitized),
                    CASE_BUDGET_SECONDS)


if __name__ == "__main__":
    sys.exit(main())

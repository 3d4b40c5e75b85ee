#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The install as a packager and a desktop meet it.

    install_test.py --build BUILD_DIR --source SOURCE_DIR
                    --bindir DIR --datadir DIR --mandir DIR --docdir DIR
                    --icon-sizes SIZE... --release-date YYYY-MM-DD

Installs the build with `cmake --install` under /usr into a scratch DESTDIR,
then checks every file is in place and of its kind: the programs run from
there, the desktop entry passes desktop-file-validate and names what was
installed, the AppStream metainfo passes `appstreamcli validate --pedantic`
and launches that entry, the icons are square PNGs of their folder's size,
the man pages render without a warning from man, groff or mandoc and carry
the release's date, the screensaver description names the show, and every
link in the README and its pages leads to an installed file and, where it
names one, a heading there.
The folders are the build's GNU install directories (CMAKE_INSTALL_BINDIR
and so on), as a packager may have set them: relative to the prefix, or
absolute.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_common import SKIP, check, run_case  # noqa: E402

METAINFO = "metainfo/org.corvantis.corvantis.metainfo.xml"


def run(*command, env=None, **options):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=60, env=env,
                          **options)


def staged(destdir, prefix, folder):
    """Where an install into DESTDIR puts the GNU install directory FOLDER
    (CMAKE_INSTALL_BINDIR and so on), which is relative to the prefix or absolute."""
    return os.path.join(destdir, os.path.join(prefix, folder).lstrip("/"))


def png_header(path):
    with open(path, "rb") as image:
        head = image.read(33)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path}: not a PNG")
    width, height, depth, colour_type = struct.unpack(">IIBB", head[16:26])
    return width, height, depth, colour_type


def check_man_page(path, version, date, sections, words):
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    linted = run("mandoc", "-Tlint", "-W", "all", path, env=env)
    check(linted.returncode == 0 and linted.stdout + linted.stderr == "",
          f"mandoc -Tlint {path}:\n{linted.stdout}{linted.stderr}")
    with open(path) as page:
        title = next(line for line in page if line.startswith(".TH "))
    check(f'"{date}"' in title, f"{path}: {title.strip()} is not dated {date}")
    rendered = run("man", "--warnings", "-l", path, env=env)
    check(rendered.returncode == 0, f"man -l {path}: status {rendered.returncode}")
    check(rendered.stderr == "", f"man -l {path} warns:\n{rendered.stderr}")
    strict = run("groff", "-man", "-Tutf8", "-ww", "-z", path, env=env)
    check(strict.returncode == 0 and strict.stderr == "",
          f"groff -ww {path} warns:\n{strict.stderr}")
    # Bold and underline come as overstrikes when the output is no terminal.
    text = re.sub(".\b", "", rendered.stdout).replace("\u2010", "-")
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", *sections):
        check(f"\n{heading}\n" in text, f"{path}: no {heading} section")
    check(f"Corvantis {version}" in text, f"{path}: version {version} not shown")
    for word in words:
        check(word in text, f"{path}: {word} not mentioned")


def heading_anchors(text):
    """The anchors of a Markdown file's headings, as the usual renderers make
    them: lower case, spaces to hyphens, other punctuation dropped."""
    anchors = set()
    for line in text.splitlines():
        heading = re.match(r"#{1,6} (.*)", line)
        if heading:
            words = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
            anchors.add(words.replace(" ", "-"))
    return anchors


def check_links(docdir):
    """Every relative link of the installed Markdown files: to a file that is
    there, and to a heading of that file where it names one."""
    pages = [os.path.join(folder, name) for folder, _, names in os.walk(docdir)
             for name in names if name.endswith(".md")]
    check(len(pages) > 1, f"no documentation pages beside the README in {docdir}")
    for page in pages:
        with open(page) as source:
            text = source.read()
        # Code is not links: fenced blocks and inline code are left out.
        prose = re.sub(r"`[^`\n]*`", "", re.sub(r"(?ms)^```.*?^```", "", text))
        for target in re.findall(r"\]\(([^)\s]+)\)", prose):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path \
                else page
            name = os.path.relpath(page, docdir)
            check(os.path.isfile(linked), f"{name}: the link {target} leads to no file")
            if anchor and linked.endswith(".md"):
                with open(linked) as source:
                    anchors = heading_anchors(source.read())
                check(anchor in anchors, f"{name}: the link {target} leads to no heading")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    for folder in ("bindir", "datadir", "mandir", "docdir"):
        parser.add_argument(f"--{folder}", required=True)
    parser.add_argument("--icon-sizes", type=int, nargs="+", required=True)
    parser.add_argument("--release-date", required=True)
    args = parser.parse_args()
    for tool in ("desktop-file-validate", "man", "groff", "mandoc", "appstreamcli"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    with open(os.path.join(args.source, "VERSION")) as source:
        version = source.read().strip()

    with tempfile.TemporaryDirectory(prefix="corvantis-install-") as destdir:
        installed = run("cmake", "--install", args.build, "--prefix", "/usr",
                        env=dict(os.environ, DESTDIR=destdir))
        check(installed.returncode == 0, f"cmake --install failed:\n{installed.stdout}"
              f"{installed.stderr}")
        bindir, datadir, mandir, docdir = (staged(destdir, "/usr", folder) for folder in (
            args.bindir, args.datadir, args.mandir, args.docdir))
        expected = {
            os.path.join(bindir, "corvantis"), os.path.join(bindir, "corvantis-snapshot"),
            os.path.join(mandir, "man6/corvantis.6"),
            os.path.join(mandir, "man1/corvantis-snapshot.1"),
            os.path.join(datadir, "applications/corvantis.desktop"),
            os.path.join(datadir, METAINFO),
            os.path.join(datadir, "xscreensaver/config/corvantis.xml"),
        } | {os.path.join(docdir, name) for name in ("COPYRIGHT", "LICENSE", "README.md", "NEWS")} | {
            os.path.join(docdir, "docs", name) for name in os.listdir(os.path.join(args.source, "docs"))
            if name.endswith((".md", ".png", ".gif"))} | {
            os.path.join(datadir, f"icons/hicolor/{s}x{s}/apps/corvantis.png")
            for s in args.icon_sizes}
        found = {os.path.join(folder, name)
                 for folder, _, names in os.walk(destdir) for name in names}
        check(found == expected,
              f"installed {sorted(os.path.relpath(p, destdir) for p in found - expected)} beyond, "
              f"{sorted(os.path.relpath(p, destdir) for p in expected - found)} missing")
        for program in ("corvantis", "corvantis-snapshot"):
            check(os.access(os.path.join(bindir, program), os.X_OK),
                  f"{program} is not executable")

        # The programs run from where they were installed.
        snapshot = os.path.join(bindir, "corvantis-snapshot")
        helped = run(snapshot, "--help")
        check(helped.returncode == 0 and "usage: corvantis-snapshot" in helped.stdout,
              f"the installed snapshot tool: {helped.returncode} {helped.stderr}")
        bare = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TERM", "XSCREENSAVER_WINDOW")}
        shown = run(os.path.join(bindir, "corvantis"), env=bare, stdin=subprocess.DEVNULL)
        check(shown.returncode == 255 and "Illegal function call" in shown.stdout + shown.stderr,
              f"the installed show without a screen: status {shown.returncode}")

        # The desktop entry: valid, and naming the installed program and icon.
        desktop = os.path.join(datadir, "applications/corvantis.desktop")
        valid = run("desktop-file-validate", desktop)
        check(valid.returncode == 0 and valid.stdout + valid.stderr == "",
              f"desktop-file-validate:\n{valid.stdout}{valid.stderr}")
        with open(desktop) as entry:
            keys = dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)
        check(keys.get("Exec") == "corvantis", f"Exec={keys.get('Exec')}")
        check(keys.get("Icon") == "corvantis", f"Icon={keys.get('Icon')}")

        for size in args.icon_sizes:
            icon = os.path.join(datadir, f"icons/hicolor/{size}x{size}/apps/corvantis.png")
            width, height, depth, colour_type = png_header(icon)
            check((width, height) == (size, size), f"{icon} is {width}x{height}")
            check((depth, colour_type) == (8, 6), f"{icon} is not 8-bit RGBA")

        # The metainfo: valid as software centres read it, with the release
        # and launching the installed desktop entry.
        metainfo = os.path.join(datadir, METAINFO)
        valid = run("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", metainfo)
        check(valid.returncode == 0 and
              not re.search(r"^[EWIP]: ", valid.stdout + valid.stderr, re.MULTILINE),
              f"appstreamcli validate --pedantic:\n{valid.stdout}{valid.stderr}")
        component = ElementTree.parse(metainfo).getroot()
        check(component.findtext("launchable") == "corvantis.desktop",
              f"launchable {component.findtext('launchable')}")
        check(sorted(b.text for b in component.iter("binary")) ==
              ["corvantis", "corvantis-snapshot"], "the metainfo does not provide both programs")
        release = component.find("releases/release")
        check(release is not None and release.get("version") == version and
              release.get("date") == args.release_date,
              f"the metainfo's release is not {version} of {args.release_date}")

        check_man_page(os.path.join(mandir, "man6/corvantis.6"), version, args.release_date,
                       ("OPTIONS", "KEYS", "EXIT STATUS", "ENVIRONMENT", "FILES"),
                       ("DISPLAY", "WAYLAND_DISPLAY", "TERM", "XSCREENSAVER_WINDOW", "255",
                        "Illegal function call"))
        check_man_page(os.path.join(mandir, "man1/corvantis-snapshot.1"), version, args.release_date,
                       ("OPTIONS", "EXIT STATUS"), ("--icon",))

        # The screensaver daemon's description names the installed show.
        description = ElementTree.parse(
            os.path.join(datadir, "xscreensaver/config/corvantis.xml")).getroot()
        check(description.tag == "screensaver", f"root element {description.tag}")
        check(description.get("name") == "corvantis", f"name={description.get('name')}")
        check(description.get("_label") == "Corvantis", f"_label={description.get('_label')}")
        check((description.findtext("_description") or "").strip(), "no description")

        check_links(docdir)
    return 0


if __name__ == "__main__":
    sys.exit(run_case("install", main, 110))

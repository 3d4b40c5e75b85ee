#!/usr/bin/env python3
"""`make install` and `make uninstall` as scripts/install-tree does them.

    install_tree_test.py --build BUILD_DIR --source SOURCE_DIR --bindir DIR

Installs the build into scratch DESTDIRs that already hold folders and files
of their own, installs again over it, uninstalls, and checks that the
DESTDIR is then exactly as it was: every installed file gone, every folder
the install made gone, every folder that was there before still there, empty
or not. The programs are looked for in the build's CMAKE_INSTALL_BINDIR
(--bindir). A list of installed files that names anything outside the prefix, and
a PREFIX or DESTDIR that is not a plain absolute path, are refused before
anything is touched.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_common import check, run_case  # noqa: E402

RECORD = "share/doc/corvantis/installed-files"


def snapshot(root):
    """Every path under ROOT, folders marked with a trailing slash."""
    paths = set()
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        paths.update(os.path.join(relative, name) + "/" for name in folders)
        paths.update(os.path.join(relative, name) for name in files)
    return paths


def tool(source, *arguments, prefix, destdir):
    env = dict(os.environ, PREFIX=prefix, DESTDIR=destdir)
    return subprocess.run([os.path.join(source, "scripts", "install-tree"), *arguments],
                          capture_output=True, text=True, timeout=120, env=env)


def make(root, folders=(), files=()):
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "w") as file:
            file.write("not the show's\n")


# (case, prefix, what the DESTDIR holds before: folders, files)
ROUND_TRIPS = [
    ("an empty DESTDIR", "/usr/local", (), ()),
    ("a DESTDIR that does not exist yet", "/usr/local", None, ()),
    ("a prefix whose shared folders exist, one empty", "/usr/local",
     ("usr/local/bin", "usr/local/share/applications", "usr/local/share/man/man1"),
     ("usr/local/bin/other-program", "usr/local/share/man/man1/other.1")),
    ("a prefix of its own, made by the install", "/opt/corvantis", ("opt",), ()),
]


def check_round_trip(source, build, bindir, case, prefix, folders, files):
    with tempfile.TemporaryDirectory(prefix="corvantis-install-tree-") as scratch:
        destdir = os.path.join(scratch, "destdir")
        if folders is not None:
            os.mkdir(destdir)
            make(destdir, folders, files)
        before = snapshot(scratch)
        for attempt in ("first", "second"):
            done = tool(source, "install", build, prefix=prefix, destdir=destdir)
            check(done.returncode == 0, f"{case}: {attempt} install failed:\n{done.stderr}")
            target = destdir + prefix
            programs = destdir + os.path.join(prefix, bindir)  # bindir may be absolute
            for program in ("corvantis", "corvantis-snapshot"):
                check(os.access(os.path.join(programs, program), os.X_OK),
                      f"{case}: {program} not installed as a program")
            check(os.path.isfile(os.path.join(target, RECORD)), f"{case}: no list written")
        done = tool(source, "uninstall", prefix=prefix, destdir=destdir)
        check(done.returncode == 0, f"{case}: uninstall failed:\n{done.stderr}")
        after = snapshot(scratch)
        check(after == before, f"{case}: left behind {sorted(after - before)}, "
              f"took away {sorted(before - after)}")
        again = tool(source, "uninstall", prefix=prefix, destdir=destdir)
        check(again.returncode == 0 and "nothing to remove" in again.stdout,
              f"{case}: a second uninstall: {again.returncode} {again.stdout}{again.stderr}")


# (case, a line added to the list of installed files)
FOREIGN_LINES = [
    ("a file outside the prefix", "file /etc/passwd"),
    ("a path that climbs out", "file /usr/local/../../etc/passwd"),
    ("a relative path", "file etc/passwd"),
    ("a folder beside the prefix", "dir /usr/lib"),
    ("a line of no kind", "link /usr/local/bin/corvantis"),
]


def check_foreign_lines(source, build):
    for case, line in FOREIGN_LINES:
        with tempfile.TemporaryDirectory(prefix="corvantis-install-tree-") as destdir:
            make(destdir, ("etc", "usr/lib"), ("etc/passwd",))
            done = tool(source, "install", build, prefix="/usr/local", destdir=destdir)
            check(done.returncode == 0, f"install failed:\n{done.stderr}")
            with open(os.path.join(destdir, "usr/local", RECORD), "a") as record:
                record.write(line + "\n")
            before = snapshot(destdir)
            done = tool(source, "uninstall", prefix="/usr/local", destdir=destdir)
            check(done.returncode != 0, f"{case}: the list was taken as it is")
            check(snapshot(destdir) == before, f"{case}: uninstall removed something")


# (case, prefix, destdir): refused before anything is built or copied.
REFUSED_PLACES = [
    ("a relative prefix", "usr/local", None),
    ("a prefix that climbs", "/usr/local/../opt", None),
    ("the root as prefix", "/", None),
    ("a prefix with a newline", "/usr/lo\ncal", None),
    ("a DESTDIR that climbs", "/usr/local", "{scratch}/../elsewhere"),
]


def check_refused_places(source, build):
    for case, prefix, destdir in REFUSED_PLACES:
        with tempfile.TemporaryDirectory(prefix="corvantis-install-tree-") as scratch:
            before = snapshot(scratch)
            destdir = (destdir or "{scratch}").format(scratch=scratch)
            for arguments in (("install", build), ("uninstall",)):
                done = tool(source, *arguments, prefix=prefix, destdir=destdir)
                check(done.returncode == 1 and done.stderr,
                      f"{case}: {arguments[0]} gave {done.returncode} {done.stderr!r}")
            check(snapshot(scratch) == before, f"{case}: something was written")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--bindir", required=True)
    args = parser.parse_args()
    for case, prefix, folders, files in ROUND_TRIPS:
        check_round_trip(args.source, args.build, args.bindir, case, prefix, folders, files)
    check_foreign_lines(args.source, args.build)
    check_refused_places(args.source, args.build)
    return 0


if __name__ == "__main__":
    sys.exit(run_case("install_tree", main, 110))

#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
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

A build of its own installs a link, installed as a link, and a set-id
program writable by its group, installed 0755; as root that build is
another user's, as a tree is under `sudo make install`.

Then the install and uninstall as root, where another user (nobody) has
planted links or can write a folder on the way: each is refused before
anything is written or removed, or goes ahead without following the link;
nothing outside the DESTDIR changes. What needs another user is skipped,
with a message, when this is not root.
"""

import argparse
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_common import check, run_case  # noqa: E402

RECORD = "share/doc/corvantis/installed-files"
# Where the build installs its programs under the prefix /usr/local: its
# CMAKE_INSTALL_BINDIR (--bindir), "bin" but for a packager's "games", say.
PROGRAMS = "/usr/local/bin"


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


# The other user, who plants links where root installs: nobody.
PLANTER = 65534
ACL_NO_ID = 0xFFFFFFFF
PLANTED = "a link of nobody's"


def as_planter(*command):
    """Runs COMMAND as the other user; as this user where this is not root,
    for the cases that do not hang on who made what the command makes."""
    who = dict(user=PLANTER, group=PLANTER, extra_groups=[]) if os.geteuid() == 0 else {}
    subprocess.run(list(command), check=True, timeout=30, **who)


def plant_link(target, link):
    """LINK, pointing at TARGET, made by the other user in a folder that user
    could write then and that is given back to its owner after: what a user
    who once had the folder leaves behind."""
    folder = os.path.dirname(link)
    owner = os.stat(folder)
    os.chown(folder, PLANTER, PLANTER)
    try:
        as_planter("ln", "-s", target, link)
    finally:
        os.chown(folder, owner.st_uid, owner.st_gid)


# A build folder of its own: a program that is set-id and writable by its
# group, and a link to it.
ODD_BUILD = """
set(to "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
file(MAKE_DIRECTORY "${to}")
file(WRITE "${to}/program" "#!/bin/sh\\n")
file(CHMOD "${to}/program" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_WRITE GROUP_EXECUTE WORLD_READ WORLD_EXECUTE SETUID SETGID)
file(CREATE_LINK program "${to}/alias" SYMBOLIC)
"""


def check_odd_build(source):
    """The link is installed as a link, the program 0755, and uninstall
    takes both. As root the build is the other user's, whose scratch
    install root copies from."""
    with tempfile.TemporaryDirectory(prefix="corvantis-install-tree-") as scratch:
        os.chmod(scratch, 0o755)
        build = os.path.join(scratch, "build")
        os.mkdir(build)
        with open(os.path.join(build, "cmake_install.cmake"), "w") as script:
            script.write(ODD_BUILD)
        if os.geteuid() == 0:
            os.chown(build, PLANTER, PLANTER)
        destdir = os.path.join(scratch, "destdir")
        done = tool(source, "install", build, prefix="/usr/local", destdir=destdir)
        check(done.returncode == 0, f"a link and a set-id program: install failed:\n{done.stderr}")
        programs = os.path.join(destdir, "usr/local/bin")
        check(os.readlink(os.path.join(programs, "alias")) == "program",
              "the link was not installed as a link")
        mode = stat.S_IMODE(os.stat(os.path.join(programs, "program")).st_mode)
        check(mode == 0o755, f"the program was installed {mode:o}")
        done = tool(source, "uninstall", prefix="/usr/local", destdir=destdir)
        check(done.returncode == 0 and not os.path.lexists(destdir),
              f"a link and a set-id program: uninstall left {snapshot(scratch)}")


def held(root):
    """Every path under ROOT with what it holds: a file's bytes, a link's
    target, None for a folder."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[path] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[path] = None
            else:
                with open(path, "rb") as file:
                    found[path] = file.read()
    return found


def victim(found, scratch):
    """What of FOUND (from held) lies in the scratch's victim folder."""
    return {path: what for path, what in found.items() if within(path, scratch.victim)}


def within(path, folder):
    return path == folder or path.startswith(folder + "/")


class NotHere(Exception):
    """A case that cannot be set up on this machine."""


class Scratch:
    """A scratch folder the other user can pass through, holding the DESTDIR
    to install into (not there yet) and `victim`, with a file and an empty
    folder, which the planted links point at."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="corvantis-install-planted-")
        os.chmod(self.root, 0o755)
        self.destdir = os.path.join(self.root, "destdir")
        self.victim = os.path.join(self.root, "victim")
        make(self.victim, ("empty",), ("passwd",))

    def at(self, path):
        """PATH (as installed) in the DESTDIR, the folders it lies in made."""
        place = self.destdir + path
        os.makedirs(os.path.dirname(place), exist_ok=True)
        return place

    def folder(self, path):
        """The folder PATH (as installed) in the DESTDIR, made."""
        os.makedirs(self.destdir + path)
        return self.destdir + path

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        shutil.rmtree(self.root)


# The DESTDIR's folders and links before `make install` as root: (case,
# needs another user, what to make there, words of the refusal or None where
# the install and uninstall go ahead). Each returns the DESTDIR to use, or
# None for the scratch's own.
def link_into_prefix(scratch):
    plant_link(scratch.victim, scratch.at("/usr/local/share"))


def link_as_destdir(scratch):
    os.mkdir(scratch.destdir)
    plant_link(scratch.victim, os.path.join(scratch.destdir, "stage"))
    return os.path.join(scratch.destdir, "stage")


def folder_of_others(scratch):
    scratch.folder("/usr/local")
    os.chown(scratch.destdir + "/usr", PLANTER, PLANTER)
    as_planter("mv", scratch.destdir + "/usr/local", scratch.destdir + "/usr/local.old")
    as_planter("ln", "-s", scratch.victim, scratch.destdir + "/usr/local")


def folder_for_everyone(scratch):
    doc = scratch.folder("/usr/local/share/doc")
    os.chmod(doc, 0o777)
    as_planter("ln", "-s", scratch.victim, doc + "/corvantis")


def folder_for_a_group(scratch):
    local = scratch.folder("/usr/local")
    os.chown(local, 0, PLANTER)
    os.chmod(local, 0o775)


def folder_for_a_user(scratch):
    # A POSIX access ACL that lets the other user write: version 2, then
    # (tag, permissions, id) for the owner, the other user, the owning group,
    # the mask and everyone else.
    entries = [(0x01, 7, ACL_NO_ID), (0x02, 7, PLANTER), (0x04, 5, ACL_NO_ID),
               (0x10, 7, ACL_NO_ID), (0x20, 5, ACL_NO_ID)]
    acl = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *entry) for entry in entries)
    try:
        os.setxattr(scratch.folder("/usr/local"), "system.posix_acl_access", acl)
    except OSError as error:
        raise NotHere(f"no ACL on {scratch.root}: {error.strerror}")


def record_scratch_name(scratch):
    # The name the list was once written under before it was renamed.
    plant_link(scratch.victim + "/passwd",
               scratch.at("/usr/local/share/doc/corvantis/installed-files.new"))


def record_link(scratch):
    plant_link(scratch.victim + "/passwd",
               scratch.at("/usr/local/share/doc/corvantis/installed-files"))


def sticky_folder(scratch):
    os.mkdir(scratch.destdir, 0o1777)
    os.chmod(scratch.destdir, 0o1777)
    return os.path.join(scratch.destdir, "stage")


def own_link_on_way(scratch):
    scratch.folder("/opt/local")
    os.symlink("../opt/local", scratch.at("/usr/local"))


def own_link_out_of_prefix(scratch):
    os.symlink(scratch.victim, scratch.at("/usr/local/share"))


PLANTED_INSTALLS = [
    ("a link of another user's in the prefix", True, link_into_prefix, PLANTED),
    ("a link of another user's as DESTDIR", True, link_as_destdir, PLANTED),
    ("a folder of another user's on the way", True, folder_of_others, "owner nobody"),
    ("a folder every user can write", False, folder_for_everyone, "every user"),
    ("a folder another user's group can write", True, folder_for_a_group,
     "group nogroup ("),
    ("a folder another user may write by its ACL", False, folder_for_a_user, "user nobody"),
    ("the list's old scratch name a link of another user's", True, record_scratch_name, None),
    ("the list a link of another user's", True, record_link, "not a regular file"),
    ("a sticky folder every user can write on the way", False, sticky_folder, None),
    ("a link of this user's on the way", False, own_link_on_way, None),
    ("a link of this user's out of the prefix", False, own_link_out_of_prefix,
     "outside the prefix"),
]


def check_planted_installs(source, build):
    for case, needs_planter, plant, refusal in PLANTED_INSTALLS:
        if needs_planter and os.geteuid() != 0:
            print(f"skipped: {case}: planting as another user needs root")
            continue
        with Scratch() as scratch:
            try:
                destdir = plant(scratch) or scratch.destdir
            except NotHere as reason:
                print(f"skipped: {case}: {reason}")
                continue
            before = held(scratch.root)
            done = tool(source, "install", build, prefix="/usr/local", destdir=destdir)
            if refusal:
                check(done.returncode == 1 and refusal in done.stderr,
                      f"{case}: not refused: {done.returncode} {done.stderr}")
                check(held(scratch.root) == before, f"{case}: the refused install wrote")
                continue
            check(done.returncode == 0, f"{case}: install failed:\n{done.stderr}")
            check(victim(held(scratch.root), scratch) == victim(before, scratch),
                  f"{case}: the install wrote outside")
            done = tool(source, "uninstall", prefix="/usr/local", destdir=destdir)
            check(done.returncode == 0, f"{case}: uninstall failed:\n{done.stderr}")
            after = held(scratch.root)
            check(after == before, f"{case}: left {sorted(set(after) - set(before))}, "
                  f"took {sorted(set(before) - set(after))}")


# What is changed after `make install` as root, before `make uninstall`:
# (case, needs another user, the change, words of the refusal or None where
# the uninstall goes ahead, leaving the planted link).
def listed_file_through_link(scratch, owned_by_planter):
    with open(scratch.destdir + "/usr/local/" + RECORD, "a") as record:
        record.write(f"file {PROGRAMS}/passwd\n")
    bin_folder = scratch.destdir + PROGRAMS
    os.rename(bin_folder, bin_folder + ".moved")
    if owned_by_planter:
        plant_link(scratch.victim, bin_folder)
    else:
        os.symlink(scratch.victim, bin_folder)
    return bin_folder


def listed_file_a_link(scratch):
    program = scratch.destdir + PROGRAMS + "/corvantis"
    os.unlink(program)
    plant_link(scratch.victim + "/passwd", program)
    return program


def listed_folder_a_link(scratch):
    apps = scratch.destdir + "/usr/local/share/icons/hicolor/48x48/apps"
    shutil.rmtree(apps)
    plant_link(scratch.victim + "/empty", apps)
    return apps


def record_replaced(scratch):
    record = scratch.destdir + "/usr/local/" + RECORD
    os.unlink(record)
    plant_link(scratch.victim + "/passwd", record)
    return record


def opened_folder(scratch):
    os.chmod(scratch.destdir + PROGRAMS, 0o777)


def opened_record(scratch):
    os.chmod(scratch.destdir + "/usr/local/" + RECORD, 0o666)


PLANTED_UNINSTALLS = [
    ("a listed file's folder a link of another user's", True,
     lambda scratch: listed_file_through_link(scratch, True), PLANTED),
    ("a listed file's folder a link of this user's out of the prefix", False,
     lambda scratch: listed_file_through_link(scratch, False), "outside the prefix"),
    ("a listed file a link of another user's", True, listed_file_a_link, None),
    ("a listed folder a link of another user's", True, listed_folder_a_link, PLANTED),
    ("the list a link of another user's", True, record_replaced, "not a regular file"),
    ("a folder on the way that every user can write", False, opened_folder, "every user"),
    ("the list writable by every user", False, opened_record, "every user"),
]


def check_planted_uninstalls(source, build):
    for case, needs_planter, plant, refusal in PLANTED_UNINSTALLS:
        if needs_planter and os.geteuid() != 0:
            print(f"skipped: {case}: planting as another user needs root")
            continue
        with Scratch() as scratch:
            done = tool(source, "install", build, prefix="/usr/local", destdir=scratch.destdir)
            check(done.returncode == 0, f"{case}: install failed:\n{done.stderr}")
            planted = plant(scratch)
            before = held(scratch.root)
            done = tool(source, "uninstall", prefix="/usr/local", destdir=scratch.destdir)
            if refusal:
                check(done.returncode == 1 and refusal in done.stderr,
                      f"{case}: not refused: {done.returncode} {done.stderr}")
                check(held(scratch.root) == before, f"{case}: the refused uninstall removed")
                continue
            check(done.returncode == 0, f"{case}: uninstall failed:\n{done.stderr}")
            after = held(scratch.root)
            check(os.path.islink(planted) and after[planted] == before[planted],
                  f"{case}: the planted link was not left as it was")
            check(victim(after, scratch) == victim(before, scratch),
                  f"{case}: the uninstall removed outside")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--bindir", required=True)
    args = parser.parse_args()
    global PROGRAMS
    PROGRAMS = os.path.join("/usr/local", args.bindir)  # bindir may be absolute
    for case, prefix, folders, files in ROUND_TRIPS:
        check_round_trip(args.source, args.build, args.bindir, case, prefix, folders, files)
    check_foreign_lines(args.source, args.build)
    check_refused_places(args.source, args.build)
    check_odd_build(args.source)
    check_planted_installs(args.source, args.build)
    check_planted_uninstalls(args.source, args.build)
    return 0


if __name__ == "__main__":
    sys.exit(run_case("install_tree", main, 110))

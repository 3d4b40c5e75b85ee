#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""The version and the source release as scripts/check-version, scripts/dist
and scripts/build-deb make them.

    release_test.py --source SOURCE_DIR

Three checks:
- VERSION, NEWS's newest heading and debian/changelog's upstream version,
  in scratch trees: agreeing ones pass and print the version, every way of
  disagreeing fails with a message that says what to add;
- `scripts/build-deb` (what `make deb` runs) and the build's configure step
  in a scratch tree whose VERSION has moved on alone: each stops at once
  with that message, before anything is built;
- `scripts/dist` of the source tree twice, under another umask, time zone,
  locale and XZ_OPT: the same bytes, one folder corvantis-VERSION/ with the
  files git tracks at HEAD and no debian/, each owned by 0/0 and dated by
  the commit. Skipped where the source is no git checkout (a build from the
  release itself).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_common import SKIP, check, run_case  # noqa: E402

CHANGELOG_TAIL = "\n\n  * A release.\n\n -- Corvantis developers <developers@corvantis.org>  "\
                 "Fri, 25 Dec 2026 12:00:00 +0000\n"

# VERSION, NEWS's release heading, debian/changelog's first line (None: no
# debian/), and what check-version says: the version, or a part of its message.
VERSION_CASES = [
    ("1.0.0", "Corvantis 1.0.0 (2026-12-25)", "corvantis (1.0.0-1) unstable; urgency=medium",
     "1.0.0"),
    ("1.1.0", "Corvantis 1.1.0 (2027-01-02)", "corvantis (2:1.1.0-3) unstable; urgency=medium",
     "1.1.0"),
    ("1.1.0", "Corvantis 1.1.0 (2027-01-02)", None, "1.1.0"),
    ("1.1.0", "Corvantis 1.1.0 (2027-01-02)", "corvantis (1.0.0-1) unstable; urgency=medium",
     "add a debian/changelog entry for 1.1.0"),
    ("1.1.0", "Corvantis 1.0.0 (2026-12-25)", "corvantis (1.1.0-1) unstable; urgency=medium",
     "add a NEWS entry for 1.1.0"),
    ("1.1.0", "Corvantis 1.1.0", "corvantis (1.1.0-1) unstable; urgency=medium",
     "NEWS has no release heading"),
    ("1.1.0", "Corvantis 1.1.0 (2027-01-02)", "other (1.1.0-1) unstable; urgency=medium",
     "does not begin with an entry for corvantis"),
]


def run(*command, **options):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=120, **options)


def scratch_tree(root, version, heading, changelog, scripts=("check-version",)):
    os.makedirs(os.path.join(root, "scripts"))
    with open(os.path.join(root, "VERSION"), "w") as out:
        out.write(version + "\n")
    with open(os.path.join(root, "NEWS"), "w") as out:
        out.write(f"News\n====\n\n{heading}\n{'-' * len(heading)}\n\nChanges.\n")
    if changelog is not None:
        os.makedirs(os.path.join(root, "debian"))
        with open(os.path.join(root, "debian", "changelog"), "w") as out:
            out.write(changelog + CHANGELOG_TAIL)
    return root


def check_versions(source):
    for version, heading, changelog, said in VERSION_CASES:
        with tempfile.TemporaryDirectory(prefix="corvantis-version-") as root:
            scratch_tree(root, version, heading, changelog)
            checked = run(os.path.join(source, "scripts", "check-version"), root)
            case = f"VERSION {version}, NEWS '{heading}', changelog '{changelog}'"
            if said == version:
                check(checked.returncode == 0 and checked.stdout == version + "\n",
                      f"{case}: status {checked.returncode}, {checked.stdout!r}"
                      f" {checked.stderr!r}")
            else:
                check(checked.returncode == 1 and said in checked.stderr
                      and checked.stdout == "",
                      f"{case}: status {checked.returncode}, {checked.stderr!r}, not '{said}'")


def check_mismatch_stops_builds(source):
    """VERSION moved on to 1.1.0 with NEWS, debian/changelog still at 1.0.0-1."""
    with tempfile.TemporaryDirectory(prefix="corvantis-mismatch-") as root:
        scratch_tree(root, "1.1.0", "Corvantis 1.1.0 (2027-01-02)",
                     "corvantis (1.0.0-1) unstable; urgency=medium")
        for script in ("build-deb", "check-version", "dist"):
            shutil.copy(os.path.join(source, "scripts", script), os.path.join(root, "scripts"))
        built = run(os.path.join(root, "scripts", "build-deb"), env=dict(os.environ, JOBS="1"))
        check(built.returncode == 1 and "debian/changelog's newest entry is 1.0.0-1" in
              built.stderr and "VERSION says 1.1.0" in built.stderr,
              f"build-deb with VERSION 1.1.0: status {built.returncode}:\n{built.stderr}")
        check(not os.path.exists(os.path.join(root, "build")),
              "build-deb made build/ before it stopped")

    # NEWS behind VERSION stops the build's configure step itself.
    with tempfile.TemporaryDirectory(prefix="corvantis-mismatch-") as root:
        scratch_tree(root, "1.1.0", "Corvantis 1.0.0 (2026-12-25)", None)
        shutil.copy(os.path.join(source, "CMakeLists.txt"), root)
        configured = run("cmake", "-S", root, "-B", os.path.join(root, "build"), "-G", "Ninja")
        check(configured.returncode != 0 and
              "NEWS's newest release is 1.0.0, VERSION says 1.1.0" in configured.stderr,
              f"cmake with VERSION 1.1.0 and NEWS at 1.0.0: status {configured.returncode}:\n"
              f"{configured.stderr}")


def check_dist(source):
    if shutil.which("git") is None:
        print("SKIP: git is not installed: no release to make")
        return SKIP
    top = run("git", "-C", source, "rev-parse", "--show-toplevel")
    if top.returncode != 0 or os.path.realpath(top.stdout.strip()) != os.path.realpath(source):
        print(f"SKIP: {source} is not a git checkout: no release to make from it")
        return SKIP
    version = run("git", "-C", source, "show", "HEAD:VERSION").stdout.splitlines()[0]
    commit_time = int(run("git", "-C", source, "log", "-1", "--format=%ct", "HEAD").stdout)
    tracked = run("git", "-C", source, "ls-tree", "-r", "-t", "--name-only", "HEAD").stdout
    expected = {f"corvantis-{version}"} | {
        f"corvantis-{version}/{path}" for path in tracked.splitlines()
        if path != "debian" and not path.startswith("debian/")}
    tarballs = []
    with tempfile.TemporaryDirectory(prefix="corvantis-dist-") as out:
        for number, (umask, env) in enumerate((
                ("0022", {}),
                ("0077", {"TZ": "Pacific/Kiritimati", "LC_ALL": "C", "XZ_OPT": "-1 -T4"}))):
            folder = os.path.join(out, str(number))
            made = run("sh", "-c", f'umask {umask} && exec "$0" "$1"',
                       os.path.join(source, "scripts", "dist"), folder,
                       env=dict(os.environ, **env))
            check(made.returncode == 0, f"scripts/dist: status {made.returncode}:\n{made.stderr}")
            tarball = made.stdout.strip()
            check(tarball == os.path.join(folder, f"corvantis-{version}.tar.xz"),
                  f"scripts/dist wrote {tarball!r}")
            with open(tarball, "rb") as packed:
                tarballs.append(packed.read())
        check(tarballs[0] == tarballs[1], "two releases of the same commit differ")

        with tarfile.open(os.path.join(out, "0", f"corvantis-{version}.tar.xz")) as release:
            members = [m for m in release.getmembers() if m.type != tarfile.XGLTYPE]
            names = {m.name.rstrip("/") for m in members}
            check(names == expected,
                  f"the release holds {sorted(names - expected)[:5]} beyond what HEAD tracks, "
                  f"{sorted(expected - names)[:5]} missing")
            for member in members:
                check((member.uid, member.gid) == (0, 0), f"{member.name} owned by "
                      f"{member.uid}:{member.gid}")
                check(member.mtime == commit_time, f"{member.name} dated {member.mtime}, "
                      f"the commit {commit_time}")
                # A link's own mode means nothing (its target's is what counts).
                check(member.issym() or member.mode & 0o022 == 0,
                      f"{member.name} writable by others")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    check_versions(args.source)
    check_mismatch_stops_builds(args.source)
    return check_dist(args.source)


if __name__ == "__main__":
    sys.exit(run_case("release", main, 110))

#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""Every file of the tree states its copyright and licence, as `reuse lint`
checks them: an SPDX line in the file, or an entry in .reuse/dep5 for the
files that cannot carry one (pictures, the fuzzers' seeds, VERSION).

Only in a git checkout: reuse takes the tree's files from git, and an
unpacked source release has build folders beside them that are not the
tree's."""
import argparse
import os
import shutil
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    source = parser.parse_args().source
    if not os.path.exists(os.path.join(source, ".git")):
        print("skipped: not a git checkout")
        return 77
    reuse = shutil.which("reuse")
    if reuse is None:
        print("skipped: reuse is not installed (Debian's reuse package)")
        return 77
    result = subprocess.run([reuse, "--root", source, "lint"], capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout)
        print(result.stderr, file=sys.stderr)
        print("FAIL: files without a copyright or licence line (see above)")
        return 1
    print("every file states its copyright and licence")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Corvantis developers
# SPDX-License-Identifier: GPL-2.0-or-later
"""What the show's web page costs once the picture stands, in headless
Chromium, beside a naive page.

    web_cost.py --show DIR --naive DIR [--seconds S] [--runs R]

The naive page (bench/web_naive_page.cpp) is the same program showing the
display the plain way: at every refresh the whole picture converted through
the palette and put whole on a 2D canvas. Both pages run in a 1400x1100
window, the canvas twice the picture, and the light running at one step a
refresh; each is measured over S seconds once it stands:
- main thread: the renderer's main-thread task time (the browser's own
  TaskDuration, through the DevTools protocol's Performance metrics), and
  the CPU time of that thread (/proc schedstat);
- total CPU: every process of the browser, the GPU process among them.
With GPU compositing the compositor and the canvases draw through
SwiftShader as the GPU; without it (--disable-gpu) the compositor draws in
software. The show takes the path it chooses; the page names it. Runs
alternate between the pages, R of each, and the medians are compared with
the targets: the show at most 0.5 times the naive page's main-thread time
and at most 1.0 times its total CPU.

A measurement, not a test: it prints numbers and their ratios beside the
targets, and fails only when something does not run at all.
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True  # the tests' modules leave no __pycache__ in the source tree
from chromium import Browser  # noqa: E402
from e2e_common import cpu_seconds  # noqa: E402
from web_pages import PageServer  # noqa: E402

MAIN_TARGET, TOTAL_TARGET = 0.5, 1.0


def browser_processes(browser):
    """{pid: kind} of the browser's processes (its own process group)."""
    group = os.getpgid(browser.process.pid)
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.getpgid(int(name)) != group:
                continue
            with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                text = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
        except (OSError, ProcessLookupError):
            continue
        kind = re.search(r"--type=(\S+)", text)
        found[int(name)] = kind.group(1) if kind else "browser"
    return found


def main_thread_seconds(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def snapshot(processes):
    total, mains = 0.0, {}
    for pid, kind in processes.items():
        try:
            total += cpu_seconds(pid)
            if kind == "renderer":
                mains[pid] = main_thread_seconds(pid)
        except (OSError, ProcessLookupError):
            pass
    return total, mains


def task_seconds(browser):
    metrics = browser.call("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def measure(chromium, directory, gpu, seconds):
    with PageServer(directory) as url, Browser(chromium, gpu_compositing=gpu) as browser:
        browser.call("Performance.enable", {"timeDomain": "timeTicks"})
        browser.open(url)
        # The picture builds up in about four seconds of refreshes.
        browser.wait_for("window.corvantis && corvantis.refreshes > 330", 30, "the picture standing")
        time.sleep(1)
        processes = browser_processes(browser)
        tasks, (total, mains) = task_seconds(browser), snapshot(processes)
        refreshes, started = browser.evaluate("corvantis.refreshes"), time.monotonic()
        time.sleep(seconds)
        tasks_after, (total_after, mains_after) = task_seconds(browser), snapshot(processes)
        refreshes_after, elapsed = browser.evaluate("corvantis.refreshes"), time.monotonic() - started
        path = browser.evaluate("corvantis.path")
    main_cpu = max((mains_after[p] - mains[p] for p in mains_after if p in mains), default=0)
    return {"path": path, "rate": (refreshes_after - refreshes) / elapsed,
            "task": (tasks_after - tasks) * 1000 / elapsed,
            "main_cpu": main_cpu * 1000 / elapsed,
            "total": (total_after - total) * 1000 / elapsed}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--show", required=True, help="the show's page (build/web)")
    parser.add_argument("--naive", required=True, help="the naive page's folder")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    for directory in (args.show, args.naive):
        if not os.path.exists(os.path.join(directory, "index.html")):
            raise SystemExit(f"no page in {directory}: `make bench-web` builds both")
    print(f"Once the picture stands, over {args.seconds:g} s, medians of {args.runs} runs; "
          "main thread in ms of task time a second (and of its thread's CPU), total CPU in ms a second")
    holds = True
    for gpu in (True, False):
        mode = "with GPU compositing" if gpu else "without GPU compositing"
        runs = {"show": [], "naive": []}
        for _ in range(args.runs):
            for page, directory in (("show", args.show), ("naive", args.naive)):
                runs[page].append(measure(args.chromium, directory, gpu, args.seconds))
        median = {page: {field: statistics.median(r[field] for r in found)
                         for field in ("rate", "task", "main_cpu", "total")}
                  for page, found in runs.items()}
        show, naive = median["show"], median["naive"]
        main_ratio, total_ratio = show["task"] / naive["task"], show["total"] / naive["total"]
        print(f"{mode}:")
        for page in ("show", "naive"):
            m = median[page]
            print(f"  {page:5} ({runs[page][0]['path']:9}) main {m['task']:7.1f} ({m['main_cpu']:6.1f})"
                  f"  total {m['total']:7.1f}  {m['rate']:.1f} refreshes a second")
        main_holds, total_holds = main_ratio <= MAIN_TARGET, total_ratio <= TOTAL_TARGET
        print(f"  show / naive: main thread {main_ratio:.2f} (target <= {MAIN_TARGET}: "
              f"{'holds' if main_holds else 'misses'}), total CPU {total_ratio:.2f} "
              f"(target <= {TOTAL_TARGET}: {'holds' if total_holds else 'misses'})")
        holds = holds and main_holds and total_holds
    print("all targets hold" if holds else "a target misses")
    return 0


if __name__ == "__main__":
    sys.exit(main())

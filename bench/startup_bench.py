#!/usr/bin/env python3
"""Times the start of Ombrel against a minimal Qt Widgets program.

    xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session bench/startup_bench.py [--build build] [--runs 5]

Each side is started --runs times, the two taking turns (which goes first
changes every run). A run's time is from just before the process is started
to its first window being exposed on the display, as the program itself
reports it on the monotonic clock (OMBREL_TIMING); the process is then
stopped. Ombrel starts with a vault set up, so the window it shows is the
login window; the reference shows an empty window (build/bench/minimal_window).
A desktop has a session bus, which both programs talk to as they start
(dbus-run-session gives one under xvfb-run); both are measured in the same
environment either way.

Prints the median and min of each side and of the ratio Ombrel / reference.
Target: 1.5 x. Nothing here asserts: it reports.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "pw-Bench-123\n"


def time_to_window(cmd, env, marker):
    start = time.monotonic()
    process = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        for line in process.stdout:
            if line.startswith(marker + " shown "):
                return float(line.split()[-1]) - start
        raise RuntimeError("%s ended without showing a window" % cmd[0])
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        sys.exit("No display: run it under xvfb-run -a, or on a desktop.")

    ombrel = os.path.join(args.build, "src", "ombrel")
    cli = os.path.join(args.build, "src", "ombrel-cli")
    minimal = os.path.join(args.build, "bench", "minimal_window")
    for program in (ombrel, cli, minimal):
        if not os.access(program, os.X_OK):
            sys.exit("%s is missing: build the project first (bench/ is built with it)." % program)

    root = tempfile.mkdtemp(prefix="ombrel-startup-")
    try:
        env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
                   OMBREL_VOLUMES_ROOT=os.path.join(root, "volumes"), QT_LOGGING_RULES="ombrel.*=false",
                   OMBREL_TIMING="1")
        os.makedirs(env["HOME"])
        subprocess.run([cli, "init", os.path.join(env["HOME"], "Vault")], env=env, input=PASSWORD * 2, text=True,
                       check=True, stdout=subprocess.DEVNULL)
        sides = {"ombrel": ([ombrel], "ombrel-timing:"), "minimal": ([minimal], "minimal:")}
        times = {name: [] for name in sides}
        # A first start of each, not counted: the libraries come into the cache.
        for cmd, marker in sides.values():
            time_to_window(cmd, env, marker)
        for run in range(args.runs):
            order = list(sides) if run % 2 == 0 else list(reversed(list(sides)))
            for name in order:
                cmd, marker = sides[name]
                times[name].append(time_to_window(cmd, env, marker))
        ratios = [a / b for a, b in zip(times["ombrel"], times["minimal"])]
        print("%d runs; seconds from starting the process to its first window exposed" % args.runs)
        print("%-28s %8s %8s" % ("", "median", "min"))
        for name, label in (("ombrel", "ombrel (login window)"), ("minimal", "minimal Qt window")):
            print("%-28s %8.3f %8.3f" % (label, statistics.median(times[name]), min(times[name])))
        print("%-28s %8.2f %8.2f   target 1.50" % ("ratio", statistics.median(ratios), min(ratios)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

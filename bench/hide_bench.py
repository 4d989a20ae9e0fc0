#!/usr/bin/env python3
"""Measures hiding and unhiding with ombrel-cli against plain copies of the
same files, in the same run, on the same disk.

    bench/hide_bench.py [--cli build/src/ombrel-cli] [--scale 1.0] [--format both]
                        [--runs 5] [--cases big,text,folder,items] [--items N] [--keep]

Each case runs in a sealed and in a compatible vault (--format picks one),
--runs times, ours and the reference taking turns (which goes first changes
every run, so that neither always finds the disk's caches warmer).

Cases and their references, each reference followed by `sync -f`, since a
hide is only done once its copy is on disk:
  big     a 1 GiB non-text file        hide: cp + rm        unhide: cp back + rm
  text    a 256 MiB text file          the same
  folder  a folder of 10,000 small files  hide: cp -r + rm -r  unhide: the same back
  items   N small files added as N separate items in one command (N = 5,000 x
          scale, or --items), against the same files hidden as one folder by
          ombrel-cli, and against cp -r + rm -r of that folder.

Printed for each case: the median time of each side, the min and median of
the ratio over the runs, the engine's own time (the job, without start-up and
the password check, which ombrel-cli reports with $OMBREL_TIMING set) and the
peak resident memory of ombrel-cli.
Targets, for hides and unhides alike: within 1.1 x the reference in a
compatible vault and 1.2 x in a sealed one, N separate items within 2 x the
one folder, peak memory under 64 MiB.
Nothing here asserts: it reports.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = b"bench password\n"
TIMING = re.compile(rb"ombrel-timing: open ([0-9.]+) s, job ([0-9.]+) s")


class Measured:
    """One run of one side: wall seconds, the engine's own seconds (None when unknown), peak MiB."""

    def __init__(self, seconds, job=None, peak=0.0):
        self.seconds = seconds
        self.job = job
        self.peak = peak


def run_measured(cmd, env, stdin=None):
    """Runs cmd; wall time, the job time it reports, and its peak RSS (wait4: the child's own usage)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if stdin:
        proc.stdin.write(stdin)
    proc.stdin.close()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        shown = " ".join(cmd) if len(cmd) < 8 else " ".join(cmd[:6]) + f" ... ({len(cmd)} arguments)"
        sys.exit(f"{shown} failed: {err.decode(errors='replace')[-2000:]}")
    found = TIMING.search(err)
    return Measured(elapsed, float(found.group(2)) if found else None, usage.ru_maxrss / 1024.0)


def timed(commands, synced):
    start = time.perf_counter()
    for command in commands:
        subprocess.run(command, check=True)
    subprocess.run(["sync", "-f", synced], check=True)
    return Measured(time.perf_counter() - start)


def sync_fs(path):
    subprocess.run(["sync", "-f", path], check=True)


def make_file(path, size, text):
    block = (b"The quick brown fox jumps over the lazy dog. 0123456789\n" * 20000) if text else os.urandom(1 << 20)
    with open(path, "wb") as f:
        written = 0
        while written < size:
            chunk = block[: min(len(block), size - written)]
            f.write(chunk)
            written += len(chunk)


def make_small_files(folder, count, flat=False):
    os.makedirs(folder, exist_ok=True)
    names = []
    for i in range(count):
        sub = folder if flat else os.path.join(folder, f"d{i % 50}")
        os.makedirs(sub, exist_ok=True)
        name = os.path.join(sub, f"f{i}.bin")
        with open(name, "wb") as f:
            f.write(os.urandom(512 + (i * 37) % 4096))
        names.append(name)
    return names


def median(values):
    return statistics.median(values)


def item_refs(count):
    return [f"1/{i}" for i in range(count)]


class Vault:
    """A vault of one format in its own home, and ombrel-cli run against it."""

    def __init__(self, cli, root, vault_format):
        self.cli = cli
        self.root = root
        self.env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
                        XDG_CONFIG_HOME=os.path.join(root, "config"),
                        OMBREL_VOLUMES_ROOT=os.path.join(root, "volumes"), QT_LOGGING_RULES="ombrel.*=false",
                        OMBREL_TIMING="1")
        self.home = self.env["HOME"]
        os.makedirs(self.home)
        subprocess.run([cli, "init", os.path.join(self.home, "Bench"), "--format", vault_format], env=self.env,
                       input=PASSWORD * 2, check=True, stdout=subprocess.DEVNULL)

    def run(self, *args):
        return run_measured([self.cli, *args], self.env, PASSWORD)


def measure_case(vault, runs, sides, pairs):
    """sides: name -> (hide, unhide), each a function returning Measured. Runs each
    side's hide then its unhide, the sides in a turning order, runs times.
    pairs: (label, ours, reference) whose ratios are reported."""
    results = {name: {"hide": [], "unhide": []} for name in sides}
    names = list(sides)
    for run in range(runs):
        order = names[run % len(names):] + names[:run % len(names)]
        for name in order:
            hide, unhide = sides[name]
            results[name]["hide"].append(hide())
            results[name]["unhide"].append(unhide())
    rows = []
    for label, ours, reference in pairs:
        row = {"label": label}
        for direction in ("hide", "unhide"):
            mine = results[ours][direction]
            theirs = results[reference][direction]
            ratios = [a.seconds / b.seconds for a, b in zip(mine, theirs)]
            jobs = [m.job for m in mine if m.job is not None]
            # Against another command of ours, job against job.
            job_ratios = [a.job / (b.job if b.job is not None else b.seconds)
                          for a, b in zip(mine, theirs) if a.job is not None]
            row[direction] = {
                "ours": median([m.seconds for m in mine]),
                "ref": median([m.seconds for m in theirs]),
                "min": min(ratios),
                "median": median(ratios),
                "job": median(jobs) if jobs else None,
                "job_ratio": median(job_ratios) if job_ratios else None,
                "peak": max(m.peak for m in mine),
            }
        rows.append(row)
    return rows


def cp_sides(source, store, folder):
    """The reference: copy to another place on the same disk, remove the original,
    sync; unhiding copies it back the same way, so the source is whole again."""
    flag = ["-r"] if folder else []
    hide = lambda: timed([["cp", *flag, source, store], ["rm", *flag, source]], store)
    unhide = lambda: timed([["cp", *flag, store, source], ["rm", *flag, store]], source)
    return hide, unhide


def measure(cli, work, vault_format, scale, runs, cases, item_count, out):
    root = os.path.join(work, vault_format)
    vault = Vault(cli, root, vault_format)
    home = vault.home
    file_cases = {
        "big": ("non-text file", "big.bin", int(1024 * 1024 * 1024 * scale), False),
        "text": ("text file", "big.txt", int(256 * 1024 * 1024 * scale), True),
    }
    # Against cp + rm: the compatible format within 1.1 x, the sealed one within 1.2 x.
    target = 1.2 if vault_format == "sealed" else 1.1
    for case in cases:
        if case in file_cases:
            label, name, size, text = file_cases[case]
            source = os.path.join(home, name)
            make_file(source, size, text)
            sync_fs(source)
            shown = f"{size / 1048576:.0f} MiB"
            sides = {"ours": (lambda: vault.run("add", source), lambda: vault.run("remove", "1/0")),
                     "cp": cp_sides(source, os.path.join(root, "copy-" + name), False)}
            rows = measure_case(vault, runs, sides, [(f"{label} vs cp+rm", "ours", "cp")])
            report(out, vault_format, shown, rows, [target])
            os.remove(source)
        elif case == "folder":
            count = max(10, int(10000 * scale))
            source = os.path.join(home, "many")
            make_small_files(source, count)
            sync_fs(source)
            sides = {"ours": (lambda: vault.run("add", source), lambda: vault.run("remove", "1/0")),
                     "cp": cp_sides(source, os.path.join(root, "copy-many"), True)}
            rows = measure_case(vault, runs, sides, [("small files vs cp -r+rm -r", "ours", "cp")])
            report(out, vault_format, f"{count} files", rows, [target])
            shutil.rmtree(source)
        elif case == "items":
            source = os.path.join(home, "items")
            files = make_small_files(source, item_count, flat=True)
            sync_fs(source)
            refs = item_refs(item_count)
            sides = {"items": (lambda: vault.run("add", *files), lambda: vault.run("remove", *refs)),
                     "folder": (lambda: vault.run("add", source), lambda: vault.run("remove", "1/0")),
                     "cp": cp_sides(source, os.path.join(root, "copy-items"), True)}
            rows = measure_case(vault, runs, sides, [("separate items vs folder", "items", "folder"),
                                                     ("separate items vs cp -r+rm -r", "items", "cp"),
                                                     ("their folder vs cp -r+rm -r", "folder", "cp")])
            report(out, vault_format, f"{item_count} files", rows, [2.0, target, target])
            shutil.rmtree(source)


def report(out, vault_format, shown, rows, targets):
    for row, target in zip(rows, targets):
        cells = [f"{vault_format:<10}", f"{row['label']:<30}", f"{shown:>11}"]
        for direction in ("hide", "unhide"):
            r = row[direction]
            job = f"{r['job']:7.2f}" if r["job"] is not None else f"{'-':>7}"
            job_ratio = f"{r['job_ratio']:6.2f}" if r["job_ratio"] is not None else f"{'-':>6}"
            cells.append(f"{r['ref']:8.2f} {r['ours']:8.2f} {job} {r['min']:6.2f} {r['median']:6.2f} {job_ratio}")
        cells.append(f"{target:6.2f} {max(row['hide']['peak'], row['unhide']['peak']):8.1f}")
        print(" ".join(cells), file=out, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "src", "ombrel-cli"))
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every size (0.1 for a quick run)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each case (the figures are over these)")
    parser.add_argument("--cases", default="big,text,folder,items",
                        help="comma-separated: big, text, folder, items")
    parser.add_argument("--items", type=int, default=None,
                        help="the number of separate items (default 5,000 x scale)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--format", choices=["sealed", "compatible", "both"], default="both",
                        help="the stored format of the vaults measured")
    args = parser.parse_args()
    formats = ["sealed", "compatible"] if args.format == "both" else [args.format]
    cases = [c for c in args.cases.split(",") if c]
    unknown = set(cases) - {"big", "text", "folder", "items"}
    if unknown:
        sys.exit(f"unknown case(s): {', '.join(sorted(unknown))}")
    if args.runs < 1:
        sys.exit("--runs must be at least 1")
    item_count = args.items if args.items is not None else max(10, int(5000 * args.scale))
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"no ombrel-cli at {cli}: build first (make)")

    work = tempfile.mkdtemp(prefix="ombrel-bench-", dir=os.environ.get("BENCH_DIR"))
    try:
        print(f"{args.runs} runs of each case; times are medians in seconds; ratio = ours / reference, "
              f"min and median over the runs; job = the engine's own time, job x its median ratio")
        head = f"{'format':<10} {'case':<30} {'size':>11}"
        for direction in ("hide", "unhide"):
            head += f" {direction + ' ref':>8} {'ours':>8} {'job':>7} {'min':>6} {'median':>6} {'job x':>6}"
        print(head + f" {'target':>6} {'peak MiB':>8}", flush=True)
        for vault_format in formats:
            measure(cli, work, vault_format, args.scale, args.runs, cases, item_count, sys.stdout)
        print("'ours' includes starting ombrel-cli and checking the password (Argon2id, 32 MiB); 'job' does not.")
        print("A hide removes the original and an unhide removes the hidden copy, as the references do.")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

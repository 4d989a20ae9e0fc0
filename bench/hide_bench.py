#!/usr/bin/env python3
"""Measures hiding and unhiding with ombrel-cli against plain copies of the
same files, in the same run, on the same disk.

    bench/hide_bench.py [--cli build/src/ombrel-cli] [--scale 1.0] [--format both] [--keep]

Each case runs in a sealed and in a compatible vault (--format picks one).
Cases: a 1 GiB non-text file and a 256 MiB text file against `cp`, and a
folder of 10,000 small files against `cp -r`. Each copy is followed by a sync
of its file system, since a hide is only done once its copy is on disk.
Prints each ratio and the peak resident memory of the hiding process.
Targets: non-text hide <= 1.15 x cp, text hide <= 1.3 x cp, small files
<= 2 x cp -r, peak memory < 64 MiB. Nothing here asserts: it reports.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

PASSWORD = b"bench password\n"


def run_measured(cmd, env, stdin=None):
    """Runs cmd and returns (seconds, peak RSS in MiB) using wait4 for the child's own usage."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if stdin:
        proc.stdin.write(stdin)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(cmd)} failed: {err.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss / 1024.0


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


def make_small_files(folder, count):
    for i in range(count):
        sub = os.path.join(folder, f"d{i % 50}")
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"f{i}.bin"), "wb") as f:
            f.write(os.urandom(512 + (i * 37) % 4096))


def copy_time(src, dst, recursive):
    start = time.perf_counter()
    subprocess.run(["cp", "-r", src, dst] if recursive else ["cp", src, dst], check=True)
    sync_fs(dst)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "src", "ombrel-cli"))
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every size (0.1 for a quick run)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--format", choices=["sealed", "compatible", "both"], default="both",
                        help="the stored format of the vaults measured")
    args = parser.parse_args()
    formats = ["sealed", "compatible"] if args.format == "both" else [args.format]
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"no ombrel-cli at {cli}: build first (make)")

    work = tempfile.mkdtemp(prefix="ombrel-bench-", dir=os.environ.get("BENCH_DIR"))
    try:
        print(f"{'format':<10} {'case':<15} {'size':>12} {'cp s':>8} {'rm s':>7} {'hide s':>8} {'ratio':>6} "
              f"{'target':>6} {'vs cp+rm':>8} {'unhide s':>9} {'ratio':>6} {'peak MiB':>9}")
        for vault_format in formats:
            measure(cli, work, vault_format, args.scale)
        print("hide and unhide include starting ombrel-cli and checking the password (Argon2id, 32 MiB);")
        print("a hide also removes the original, which a plain copy does not: 'rm s' is that removal alone.")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def measure(cli, work, vault_format, scale):
    """Runs every case in a new vault of the format."""
    root = os.path.join(work, vault_format)
    env = dict(os.environ, HOME=os.path.join(root, "home"), XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), OMBREL_VOLUMES_ROOT=os.path.join(root, "volumes"),
               QT_LOGGING_RULES="ombrel.*=false")
    os.makedirs(env["HOME"])
    subprocess.run([cli, "init", os.path.join(env["HOME"], "Bench"), "--format", vault_format], env=env,
                   input=PASSWORD * 2, check=True, stdout=subprocess.DEVNULL)
    cases = [
        ("non-text file", "big.bin", int(1024 * 1024 * 1024 * scale), "file", False, 1.15),
        ("text file", "big.txt", int(256 * 1024 * 1024 * scale), "file", True, 1.30),
        ("small files", "many", max(10, int(10000 * scale)), "folder", False, 2.0),
    ]
    for label, name, size, kind, text, target in cases:
        src = os.path.join(env["HOME"], name)
        if kind == "file":
            make_file(src, size, text)
            shown = f"{size / 1048576:.0f} MiB"
        else:
            make_small_files(src, size)
            shown = f"{size} files"
        sync_fs(src)
        copy = os.path.join(root, "copy-" + name)
        reference = copy_time(src, copy, kind == "folder")
        # Hiding also removes the original: the time to delete the copy
        # tells how much of a hide that is on this disk.
        start = time.perf_counter()
        subprocess.run(["rm", "-r", copy], check=True)
        sync_fs(root)
        removal = time.perf_counter() - start
        hide, peak_hide = run_measured([cli, "add", src], env, PASSWORD)
        unhide, peak_unhide = run_measured([cli, "remove", "1/0"], env, PASSWORD)
        print(f"{vault_format:<10} {label:<15} {shown:>12} {reference:8.2f} {removal:7.2f} {hide:8.2f} {hide / reference:6.2f} "
              f"{target:6.2f} {hide / (reference + removal):8.2f} {unhide:9.2f} {unhide / reference:6.2f} "
              f"{max(peak_hide, peak_unhide):9.1f}")
        shutil.rmtree(src) if kind == "folder" else os.remove(src)


if __name__ == "__main__":
    main()

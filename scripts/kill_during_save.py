#!/usr/bin/env python3
"""Kills vegdune with SIGKILL at random moments of a run and counts what the
results then hold: the set of the run before (A), of the run killed (B), or a
mix of the two. A run here is a calm of no iterations, so it is all load and
save, and the kills fall across the save.

Usage: scripts/kill_during_save.py [VEGDUNE] [--kills N] [--size S]
"""
import argparse
import glob
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

SCENARIO = "0 0 1\n" * 12 + "0\n1\n"


def grid(size, value):
    row = " ".join([value] * size) + "\n"
    return row * size


def write_inputs(d, size, h, v, c):
    open(os.path.join(d, "scenario_filenames.txt"), "w").write(
        "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt\n")
    open(os.path.join(d, "scenario.txt"), "w").write(SCENARIO)
    open(os.path.join(d, "parameters.txt"), "w").write(f"0.4 0.6 1 30 35 15 {size} {size} 0.1\n")
    open(os.path.join(d, "heights.txt"), "w").write(grid(size, h))
    open(os.path.join(d, "vegetation.txt"), "w").write(grid(size, v))
    open(os.path.join(d, "changes.txt"), "w").write(grid(size, c))


def first_value(path):
    try:
        with open(path) as f:
            return f.read(16).split()[0]
    except (OSError, IndexError):
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("vegdune", nargs="?", default="build/release/bin/vegdune")
    parser.add_argument("--kills", type=int, default=1000)
    parser.add_argument("--size", type=int, default=400)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    program = os.path.abspath(args.vegdune)
    random.seed(args.seed)
    d = tempfile.mkdtemp(prefix="vegdune-kill-")
    try:
        # The length of a whole run, to spread the kills over.
        write_inputs(d, args.size, "1", "0", "0")
        start = time.monotonic()
        subprocess.run([program], cwd=d, stdout=subprocess.DEVNULL, check=True)
        length = time.monotonic() - start
        counts = {"A": 0, "B": 0, "mixed": 0, "damaged": 0}
        temporaries = 0
        cleaned_lines = 0
        for _ in range(args.kills):
            # Results of run A: heights 1, vegetation 0.000, changes 0.
            write_inputs(d, args.size, "1", "0", "0")
            out = subprocess.run([program], cwd=d, capture_output=True, text=True, check=True).stdout
            if "Removed" in out:
                cleaned_lines += 1
            # Run B would give heights 2, vegetation 0.500, changes 1; kill it part-way.
            write_inputs(d, args.size, "2", "0.5", "1")
            child = subprocess.Popen([program], cwd=d, stdout=subprocess.DEVNULL)
            time.sleep(random.uniform(0.0, length * 1.1))
            child.send_signal(signal.SIGKILL)
            child.wait()
            got = (first_value(os.path.join(d, "outputheights.txt")),
                   first_value(os.path.join(d, "outputvegetation.txt")),
                   first_value(os.path.join(d, "outputchanges.txt")))
            kinds = {("1", "0.000", "0"): "A", ("2", "0.500", "1"): "B"}
            if got in kinds:
                counts[kinds[got]] += 1
            elif all(g in ("1", "2", "0.000", "0.500", "0") for g in got if g is not None) and None not in got:
                counts["mixed"] += 1
            else:
                counts["damaged"] += 1
            temporaries += len(glob.glob(os.path.join(d, "output*.txt.??????")))
        n = args.kills
        print(f"{n} kills at uniform moments of a {length * 1000:.0f} ms run ({args.size} x {args.size}):")
        for k in ("A", "B", "mixed", "damaged"):
            print(f"  {k:8s} {counts[k]:6d}  ({100.0 * counts[k] / n:.2f} %)")
        print(f"  kills that left temporary files: {temporaries} files in all; "
              f"the next run said it removed them {cleaned_lines} times")
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()

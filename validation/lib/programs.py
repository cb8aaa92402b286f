"""Running this project's programs from the experiments, and reading what they
leave: ensembles of run directories, their snapshots and manifests."""

import csv
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[2]


class ProgramMissing(RuntimeError):
    """A program an experiment needs is not built or not on the PATH."""


def program(name):
    """Path of one of the project's programs: VEGDUNE_BIN first, then the
    release build of this tree, then the PATH. Refuses (ProgramMissing) when
    it is nowhere."""
    for folder in (os.environ.get("VEGDUNE_BIN"), REPO / "build" / "release" / "bin"):
        if folder and (Path(folder) / name).is_file():
            return str(Path(folder) / name)
    found = shutil.which(name)
    if not found:
        raise ProgramMissing(f"{name} is not built: build the project (or set VEGDUNE_BIN)")
    return found


def has_program(name):
    try:
        program(name)
        return True
    except ProgramMissing:
        return False


def call(name, *args, quiet=True):
    """Runs a program with its arguments; its standard output is returned.
    Refuses (RuntimeError) a status other than 0, with the program's message."""
    cmd = [program(name), *map(str, args)]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} ended with status {done.returncode}: "
                           f"{done.stderr.strip() or done.stdout.strip()}")
    if not quiet:
        sys.stdout.write(done.stdout)
    return done.stdout


def jobs():
    """Members run at once: VALIDATION_JOBS, else the cores less a few, at most 8."""
    if os.environ.get("VALIDATION_JOBS"):
        return max(1, int(os.environ["VALIDATION_JOBS"]))
    return max(1, min(8, (os.cpu_count() or 2) - 2))


def ensemble(path, init_args, seeds, every, vary=()):
    """Creates an ensemble with vegdune-ensemble (vegdune-init's options
    init_args, each --vary NAME=VALUES of vary, the seeds) and runs it on the
    cores with snapshots every `every` iterations. An existing one is
    replaced. Returns the manifest's rows with absolute member paths."""
    path = Path(path)
    seeds_text = ",".join(str(s) for s in seeds)
    args = ["create", path, *init_args, "--seeds", seeds_text, "--force"]
    for v in vary:
        args += ["--vary", v]
    if path.exists() and not (path / "manifest.csv").exists():
        shutil.rmtree(path)
    call("vegdune-ensemble", *args)
    call("vegdune-ensemble", "run", path, "-j", jobs(), "--every", every, "--no-pictures")
    return manifest(path)


def manifest(path):
    """Rows of an ensemble's manifest.csv, each with `path` the member's directory."""
    path = Path(path)
    with open(path / "manifest.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["path"] = path / r["dir"]
        r["seed"] = int(r["seed"])
        if r["state"] != "complete":
            raise RuntimeError(f"member {r['member']} of {path} is {r['state']}: {r['message']}")
    return rows


def snapshot_iterations(run_dir):
    """Iterations of a run's text snapshots, in order."""
    snaps = Path(run_dir) / "snapshots"
    return sorted(int(p.stem.split("_")[1]) for p in snaps.glob("heights_*.txt"))


def heights(run_dir, iteration):
    """Heights of a snapshot as an array [row y, column x], slabs."""
    return np.loadtxt(Path(run_dir) / "snapshots" / f"heights_{iteration:06d}.txt", dtype=np.int32, ndmin=2)


def vegetation(run_dir, iteration):
    """Vegetation of a snapshot as an array [row y, column x], 0 to 1."""
    return np.loadtxt(Path(run_dir) / "snapshots" / f"vegetation_{iteration:06d}.txt", ndmin=2)


def stats_rows(run_dir):
    """The rows of a run's snapshots/stats.csv (vegdune-stats' columns)."""
    with open(Path(run_dir) / "snapshots" / "stats.csv", newline="") as f:
        return list(csv.DictReader(f))


def render(path, panels, title, *extra):
    """A figure of landscapes by vegdune-render: panels are (PANEL, label)
    pairs as vegdune-render takes them (DIR:snapshot:K, DIR:results, ...)."""
    args = []
    for panel, _ in panels:
        args.append(panel)
    for _, label in panels:
        args += ["--label", label]
    call("vegdune-render", *args, "-o", path, "--title", title, *extra)
    return path


def create(path, init_args, seeds, vary=()):
    """Creates an ensemble's members with vegdune-ensemble without running
    them; returns the manifest's rows (state pending)."""
    path = Path(path)
    args = ["create", path, *init_args, "--seeds", ",".join(str(s) for s in seeds), "--force"]
    for v in vary:
        args += ["--vary", v]
    call("vegdune-ensemble", *args)
    with open(path / "manifest.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    for r in rows:
        r["path"] = path / r["dir"]
        r["seed"] = int(r["seed"])
    return rows


def run_members(rows, every, limit_seconds):
    """Runs members with vegdune-run on the cores, each stopped by SIGTERM
    (checkpoint and landscape saved as they stand) when it passes the time
    limit: a landscape that vegetation has all but fixed crawls, each event
    waiting for a rare erosion. Sets row["stopped"] for those that were."""
    import signal
    from concurrent.futures import ThreadPoolExecutor

    def one(r):
        cmd = [program("vegdune-run"), str(r["path"]), "--seed", str(r["seed"]), "--every", str(every),
               "--no-pictures", "--progress", "none"]
        with open(Path(r["path"]) / "run.log", "w") as log:
            proc = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
            try:
                status = proc.wait(timeout=limit_seconds)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGTERM)
                status = proc.wait()
        r["stopped"] = status == 143
        if status not in (0, 143):
            raise RuntimeError(f"vegdune-run {r['path']} ended with status {status}")
        return r

    with ThreadPoolExecutor(jobs()) as pool:
        return list(pool.map(one, rows))


def dune_tables(source, out_dir, *extra):
    """vegdune-dunes of a source (a run, an ensemble, a snapshot): its
    dunes.csv, field.csv and tracks.csv as lists of rows (dicts of text);
    tracks is empty for a single landscape."""
    out_dir = Path(out_dir)
    call("vegdune-dunes", source, "-o", out_dir, *extra)
    tables = {}
    for name in ("dunes", "field", "tracks"):
        path = out_dir / f"{name}.csv"
        if path.exists():
            with open(path, newline="") as f:
                tables[name] = list(csv.DictReader(f))
        else:
            tables[name] = []
    return tables


def prune(ensemble_dir):
    """Frees the disk of an ensemble that has run to the end: its members'
    checkpoints, which only a resume would need. Snapshots, results and
    records stay."""
    for member in Path(ensemble_dir).glob("members/*"):
        for f in member.glob("checkpoints/*"):
            f.unlink()

"""Shared fixtures: the companion programs to compare with, and run directories made by vegdune-init."""

import hashlib
import json
import os
import pathlib
import shutil
import subprocess

import pytest

PROGRAMS = {name: os.environ.get(f"VEGDUNE_{name.upper()}_BIN") for name in ("init", "run", "stats", "render")}


def program(name):
    path = PROGRAMS[name]
    if not path or not os.path.exists(path):
        pytest.skip(f"vegdune-{name} is not known: run these tests through ctest, which passes "
                    f"VEGDUNE_{name.upper()}_BIN")
    return path


def call(name, *args, check=True):
    """Runs a companion program; returns the finished process (text output)."""
    done = subprocess.run([program(name), *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"vegdune-{name} {' '.join(map(str, args))} ended with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done


def make_run(where, *init_args):
    """A run directory written by vegdune-init."""
    call("init", where, *init_args)
    return where


def twin(source, where):
    """A copy of a run directory, to be run by the other side."""
    shutil.copytree(source, where)
    return where


# What a run from Python does not own: vegdune-init's note of its call, and
# vegdune-run's record of its own run (a random run id, times, its command line).
NOT_OWNED = ("init.txt", "run.json")


def files(directory, skip=NOT_OWNED):
    """Every file of a run directory by name, as bytes: the inputs and the results."""
    directory = pathlib.Path(directory)
    return {p.name: p.read_bytes() for p in sorted(directory.iterdir()) if p.is_file() and p.name not in skip}


def recorded_results(directory):
    """The results vegdune-run's record says it wrote, by name: their SHA-256."""
    record = json.loads((pathlib.Path(directory) / "run.json").read_text())
    return {entry["file"]: entry["sha256"] for entry in record["results"]}


def same_run(mine, theirs):
    """A run saved from Python holds the files of vegdune-run's, byte for byte, and no record of its own.

    The record vegdune-run kept names the digests of the very results Python saved.
    """
    assert files(mine) == files(theirs)
    assert not (pathlib.Path(mine) / "run.json").exists()
    digests = {name: hashlib.sha256(data).hexdigest() for name, data in results(mine).items()}
    assert digests == recorded_results(theirs)


def results(directory):
    """The three result grids as bytes."""
    found = {name: data for name, data in files(directory).items() if name.startswith("output")}
    assert len(found) == 3, f"{directory} holds {sorted(found)}"
    return found


# Landscapes and scenarios of the comparisons: one wind, seasons with plants,
# twelve-period scenarios with calms, diagonal and negative winds.
SCENARIOS = {
    "transverse": ["--preset", "transverse", "--size", "40x30", "--iterations", "24"],
    "nebkha": ["--preset", "nebkha", "--size", "30", "--iterations", "40", "--season", "10"],
    "periods": ["--size", "36x28", "--relief", "2", "--vegetation", "patches", "--cover", "0.3", "--veg-type", "1",
                "--period", "1,0,3", "--period", "0,0,2", "--period", "-1,1,4", "--period", "2,1,3",
                "--iterations", "30", "--season", "7"],
    "parabolic": ["--preset", "parabolic", "--size", "50x40", "--heaps", "6", "--iterations", "20"],
}


@pytest.fixture
def vegdune():
    """The installed package (ctest installs it and says where)."""
    import vegdune as module
    installed = os.environ.get("VEGDUNE_PACKAGE_DIR")
    if installed:
        assert pathlib.Path(module.__file__).parent == pathlib.Path(installed), \
            f"imported {module.__file__}, not the package installed in {installed}"
    return module

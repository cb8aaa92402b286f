"""A run from Python saves byte for byte the files of vegdune-run --seed K, however it is played."""

import pytest

from conftest import SCENARIOS, call, files, make_run, same_run, twin

INIT_OPTIONS = {  # the Python spelling of SCENARIOS
    "transverse": dict(preset="transverse", size=(40, 30), iterations=24),
    "nebkha": dict(preset="nebkha", size=30, iterations=40, season=10),
    "periods": dict(size="36x28", relief=2, vegetation="patches", cover=0.3, veg_type=1,
                    periods=[(1, 0, 3), (0, 0, 2), (-1, 1, 4), (2, 1, 3)], iterations=30, season=7),
    "parabolic": dict(preset="parabolic", size=(50, 40), heaps=6, iterations=20),
}


def program_run(tmp_path, scenario, seed):
    """The directory of the scenario after vegdune-run --seed."""
    where = make_run(tmp_path / "program", *SCENARIOS[scenario])
    call("run", where, "--seed", seed, "--progress", "none")
    return where


@pytest.mark.parametrize("scenario,seed", [("transverse", 0), ("nebkha", 7), ("periods", 999),
                                           ("parabolic", 30081), ("periods", 1000)])
def test_run_saves_the_files_of_vegdune_run(vegdune, tmp_path, scenario, seed):
    expected = program_run(tmp_path, scenario, seed)
    mine = make_run(tmp_path / "python", *SCENARIOS[scenario])
    run = vegdune.load(mine)
    run.run(seed=seed)
    assert run.complete and run.iteration == run.total_iterations
    run.save()
    same_run(mine, expected)


def play_in_steps(run):
    while not run.complete:
        run.step()


def play_until(run):
    for stop in range(0, run.total_iterations + 7, 7):
        run.run_until(stop)


def play_snapshots(run):
    seen = [shot.iteration for shot in run.snapshots(every=4, copy=False)]
    assert seen == [0, 4, 8, 12, 16, 20, 24, 28, 30]


def play_copies(run):
    run.run_until(11)
    branch = run.copy()
    run.run()
    branch.run()
    assert (branch.heights == run.heights).all() and (branch.vegetation == run.vegetation).all()


@pytest.mark.parametrize("play", [play_in_steps, play_until, play_snapshots, play_copies])
def test_a_run_played_in_pieces_saves_the_same_bits(vegdune, tmp_path, play):
    expected = program_run(tmp_path, "periods", 5)
    mine = make_run(tmp_path / "python", *SCENARIOS["periods"])
    run = vegdune.load(mine)
    run.seed(5)
    play(run)
    run.save()
    same_run(mine, expected)


@pytest.mark.parametrize("scenario", ["nebkha", "periods"])
def test_init_makes_the_directory_of_vegdune_init(vegdune, tmp_path, scenario):
    expected = make_run(tmp_path / "program", *SCENARIOS[scenario])
    in_memory = vegdune.init(**INIT_OPTIONS[scenario])
    in_memory.write(tmp_path / "written")
    assert files(tmp_path / "written") == files(expected)

    written = vegdune.init(**INIT_OPTIONS[scenario], dir=tmp_path / "python")
    assert files(tmp_path / "python") == files(expected)
    assert "vegdune.init(" in (tmp_path / "python" / "init.txt").read_text()

    call("run", expected, "--seed", 3, "--progress", "none")
    for run in (in_memory, written):
        run.run(seed=3)
        run.save()
    same_run(tmp_path / "written", expected)
    same_run(tmp_path / "python", expected)


def test_a_run_is_unseeded_until_seeded(vegdune, tmp_path):
    # Seeding afresh restarts the stream: the same seed twice gives one run.
    first = vegdune.init(preset="transverse", size=20, iterations=5)
    second = first.copy()
    first.seed(12)
    second.seed(None)
    second.seed(12)
    first.run()
    second.run()
    assert (first.heights == second.heights).all()

"""Runs on several threads go on at once and give the bits of separate processes; Ctrl-C stops a run cleanly."""

import json
import os
import shutil
import signal
import threading
import time

import numpy as np
import pytest

from conftest import call, files, make_run, same_run

LONG = ["--preset", "transverse", "--size", "60", "--iterations", "1500"]


def test_two_runs_on_two_threads_give_the_bits_of_two_processes(vegdune, tmp_path):
    cases = [("a", ["--preset", "nebkha", "--size", "70x50", "--iterations", "120", "--season", "20"], 17),
             ("b", ["--size", "64", "--relief", "3", "--period", "1,1,10", "--period", "0,-1,5",
                    "--iterations", "150"], 18)]
    expected, runs = {}, {}
    for name, arguments, seed in cases:
        expected[name] = make_run(tmp_path / f"program_{name}", *arguments)
        call("run", expected[name], "--seed", seed, "--progress", "none")
        runs[name] = vegdune.load(make_run(tmp_path / f"python_{name}", *arguments))
    failures = []

    def play(name, seed):
        try:
            runs[name].run(seed=seed)
        except BaseException as failure:  # noqa: B902 - reported below
            failures.append(failure)

    threads = [threading.Thread(target=play, args=(name, seed)) for name, _, seed in cases]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for name, _, _ in cases:
        runs[name].save()
        same_run(tmp_path / f"python_{name}", expected[name])


def test_stepping_lets_other_threads_run(vegdune):
    # Were the GIL held while stepping, no other thread could see the run busy.
    run = vegdune.init(preset="transverse", size=60, iterations=1500)
    seen = []
    worker = threading.Thread(target=run.run, kwargs={"seed": 1})
    worker.start()
    while worker.is_alive():
        seen.append(run.stepping)
        time.sleep(0.001)
    worker.join()
    assert run.complete and any(seen)


def test_a_busy_run_refuses_a_second_thread(vegdune):
    run = vegdune.init(preset="transverse", size=60, iterations=1500)
    worker = threading.Thread(target=run.run, kwargs={"seed": 1})
    worker.start()
    while not run.stepping and worker.is_alive():
        time.sleep(0.0005)
    if run.stepping:
        with pytest.raises(RuntimeError, match="busy on another thread"):
            run.step()
    worker.join()
    assert run.complete


def interrupt_when_stepping(run, after=0.05):
    """Sends this process Ctrl-C once the run has been stepping a while (never once it has ended)."""
    def interrupt():
        deadline = time.monotonic() + 30
        while not run.stepping:
            if run.complete or time.monotonic() > deadline:
                return  # the step never let this thread see it: the test fails on the missing interrupt
            time.sleep(0.0005)
        time.sleep(after)
        if run.stepping:
            os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=interrupt)
    thread.start()
    return thread


def test_ctrl_c_stops_at_an_event_boundary_and_the_run_goes_on_to_the_same_bits(vegdune, tmp_path):
    expected = make_run(tmp_path / "program", *LONG)
    call("run", expected, "--seed", 11, "--progress", "none")
    where = make_run(tmp_path / "python", *LONG)
    run = vegdune.load(where)
    sand = int(run.heights.sum(dtype=np.int64))
    run.seed(11)
    stops = []
    for _ in range(2):
        interrupter = interrupt_when_stepping(run)
        with pytest.raises(KeyboardInterrupt):
            run.run()
        interrupter.join()
        stops.append(run.iteration)
        assert not run.stepping and not run.complete
        # No slab is left in flight: the landscape holds all its sand and saves as it stands.
        assert int(run.heights.sum(dtype=np.int64)) == sand
        run.save()
        saved = np.loadtxt(where / "outputheights.txt", dtype=np.int16, ndmin=2)
        assert (saved == run.heights).all()
    assert 0 < stops[0] <= stops[1] < run.total_iterations
    run.run()
    run.save()
    same_run(where, expected)


def interrupted(vegdune, where, seed=11):
    """The run of `where`, seeded, stopped part-way by Ctrl-C."""
    run = vegdune.load(where)
    interrupter = interrupt_when_stepping(run)
    with pytest.raises(KeyboardInterrupt):
        run.run(seed=seed)
    interrupter.join()
    assert 0 < run.iteration < run.total_iterations
    return run


@pytest.mark.parametrize("where_to", ["beside", "in_the_run"])
def test_an_interrupted_run_checkpoints_and_resumes_to_the_same_bits(vegdune, tmp_path, where_to):
    expected = make_run(tmp_path / "program", *LONG)
    call("run", expected, "--seed", 11, "--progress", "none")
    where = make_run(tmp_path / "python", *LONG)
    run = interrupted(vegdune, where)
    stood = run.iteration, run.run_id, run.heights.copy(), run.vegetation.copy(), run.net_change.copy()
    if where_to == "beside":
        path = run.checkpoint(tmp_path / "checkpoint.vdck")
        assert path == str(tmp_path / "checkpoint.vdck")
    else:
        path = run.checkpoint()  # where vegdune-run keeps its checkpoints
        assert path == str(where / "checkpoints" / f"checkpoint_{run.iteration:06d}.vdck")
    del run
    resumed = vegdune.resume(path, dir=where) if where_to == "beside" else vegdune.resume(path)
    assert resumed.dir == str(where) and resumed.seeded_with == 11
    assert (resumed.iteration, resumed.run_id) == stood[:2]
    assert (resumed.heights == stood[2]).all() and (resumed.net_change == stood[4]).all()
    assert (resumed.vegetation.view(np.uint32) == stood[3].view(np.uint32)).all()
    resumed.run()
    resumed.save()
    same_run(where, expected)


def test_a_checkpoint_of_python_resumes_in_vegdune_run(vegdune, tmp_path):
    expected = make_run(tmp_path / "program", *LONG)
    call("run", expected, "--seed", 11, "--progress", "none")
    where = make_run(tmp_path / "python", *LONG)
    run = interrupted(vegdune, where)
    path = run.checkpoint()
    resumed = call("run", where, "--resume", "--progress", "none")
    assert f"resuming run {run.run_id} at iteration {run.iteration} of 1500 from {path}" in resumed.stdout
    assert files(where) == files(expected)
    record = json.loads((where / "run.json").read_text())
    assert (record["run_id"], record["seed"], record["ended_how"]) == (run.run_id, 11, "completed")
    assert record["segments"][0]["iteration_start"] == run.iteration


def test_a_checkpoint_of_vegdune_run_resumes_in_python(vegdune, tmp_path):
    expected = make_run(tmp_path / "program", *LONG)
    call("run", expected, "--seed", 11, "--checkpoint-every", 400, "--progress", "none")
    kept = sorted((expected / "checkpoints").iterdir())
    assert [p.name for p in kept] == ["checkpoint_000800.vdck", "checkpoint_001200.vdck"]
    record = json.loads((expected / "run.json").read_text())
    where = make_run(tmp_path / "python", *LONG)  # the same inputs, so the run may go on there
    resumed = vegdune.resume(kept[0], dir=where)
    assert (resumed.iteration, resumed.run_id, resumed.seeded_with) == (800, record["run_id"], 11)
    resumed.run()
    resumed.save()
    same_run(where, expected)
    # The checkpoint alone holds the whole run: away from its directory it resumes in memory.
    alone = vegdune.resume(shutil.copy(kept[1], tmp_path / "alone.vdck"))
    assert alone.dir is None and alone.iteration == 1200
    alone.run()
    assert (alone.heights == resumed.heights).all() and (alone.net_change == resumed.net_change).all()
    assert (alone.vegetation.view(np.uint32) == resumed.vegetation.view(np.uint32)).all()


def test_a_run_in_memory_checkpoints_mid_season_and_resumes_to_the_same_bits(vegdune, tmp_path):
    run = vegdune.init(preset="nebkha", size=(40, 30), iterations=40, season=10)
    run.seed(4)
    run.run_until(13)
    run.checkpoint(tmp_path / "at13.vdck")
    copy = vegdune.resume(tmp_path / "at13.vdck")
    for going in (run, copy):
        going.run()
    assert (copy.heights == run.heights).all() and (copy.net_change == run.net_change).all()
    assert (copy.vegetation.view(np.uint32) == run.vegetation.view(np.uint32)).all()
    assert copy.stats() == run.stats()

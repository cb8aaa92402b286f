"""Runs on several threads go on at once and give the bits of separate processes; Ctrl-C stops a run cleanly."""

import os
import signal
import threading
import time

import numpy as np
import pytest

from conftest import call, files, make_run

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
        assert files(tmp_path / f"python_{name}") == files(expected[name])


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
    assert files(where) == files(expected)


@pytest.mark.skip(reason="checkpoints are not available yet: run.checkpoint and vegdune.resume wait for the "
                         "checkpoint format of the long-runs work")
def test_an_interrupted_run_checkpoints_and_resumes_to_the_same_bits(vegdune, tmp_path):
    expected = make_run(tmp_path / "program", *LONG)
    call("run", expected, "--seed", 11, "--progress", "none")
    where = make_run(tmp_path / "python", *LONG)
    run = vegdune.load(where)
    interrupter = interrupt_when_stepping(run)
    with pytest.raises(KeyboardInterrupt):
        run.run(seed=11)
    interrupter.join()
    run.checkpoint(tmp_path / "checkpoint")
    del run
    resumed = vegdune.resume(tmp_path / "checkpoint")
    resumed.run()
    resumed.save()
    assert files(where) == files(expected)


def test_checkpoints_say_they_are_not_available_yet(vegdune, tmp_path):
    run = vegdune.init(size=4)
    with pytest.raises(NotImplementedError, match="checkpoints are not available yet"):
        run.checkpoint(tmp_path / "c")
    with pytest.raises(NotImplementedError, match="checkpoints are not available yet"):
        vegdune.resume(tmp_path / "c")

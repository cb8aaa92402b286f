"""Refusals raise ValueError with the text the programs print."""

import os

import pytest

from conftest import call, files, make_run, same_run, twin


def edit(path, line, value):
    rows = path.read_text().splitlines()
    rows[line] = value
    path.write_text("\n".join(rows) + "\n")


def spoil_size(d):
    edit(d / "parameters.txt", 6, "800")


def spoil_repose(d):
    edit(d / "parameters.txt", 3, "3")


def spoil_periods(d):
    (d / "scenario.txt").write_text("0 0 0\n" * 12 + "10 5\n")


def spoil_hop(d):
    edit(d / "scenario.txt", 2, "65536 0 4")


def spoil_token(d):
    edit(d / "scenario.txt", 1, "1 0 1.5")


def spoil_grid(d):
    (d / "heights.txt").write_text("1 2 3\n")


def spoil_list(d):
    (d / "scenario_filenames.txt").write_text("scenario.txt parameters.txt nowhere.txt\n")


def spoil_missing_grid(d):
    os.remove(d / "changes.txt")


@pytest.mark.parametrize("spoil", [spoil_size, spoil_repose, spoil_periods, spoil_hop, spoil_token, spoil_grid,
                                   spoil_list, spoil_missing_grid])
def test_load_refuses_with_the_text_of_vegdune_run(vegdune, tmp_path, spoil):
    where = make_run(tmp_path / "run", "--size", "6x4", "--iterations", "3")
    spoil(where)
    refused = call("run", where, "--seed", 1, "--progress", "none", check=False)
    assert refused.returncode == 1
    with pytest.raises(ValueError) as refusal:
        vegdune.load(where)
    assert refused.stderr == f"vegdune-run: {refusal.value}\n"


def test_load_without_a_run_list_names_the_missing_list(vegdune, tmp_path):
    with pytest.raises(ValueError, match="^Can't find file: .*/empty/scenario_filenames.txt$"):
        vegdune.load(tmp_path / "empty")


@pytest.mark.parametrize("options,arguments", [
    (dict(size=8193), ["--size", "8193"]),
    (dict(size="20x0"), ["--size", "20x0"]),
    (dict(veg_value=2.0), ["--veg-value", "2.0"]),  # numbers as Python prints them
    (dict(p_bare=float("nan")), ["--p-bare", "nan"]),
    (dict(thickness=2.5), ["--thickness", "2.5"]),
    (dict(preset="dunes"), ["--preset", "dunes"]),
    (dict(season=0), ["--season", "0"]),
    (dict(sand="dunes"), ["--sand", "dunes"]),
    (dict(repose_bare=3.0), ["--repose-bare", "3"]),
    (dict(wind=(0, 0)), ["--wind", "0,0"]),
    (dict(periods=[(1, 0, -1)]), ["--period", "1,0,-1"]),
    (dict(periods=[(0, 0, 5)] * 13), ["--period"] + ["0,0,5"] * 13),
])
def test_init_refuses_with_the_text_of_vegdune_init(vegdune, tmp_path, options, arguments):
    refused = call("init", tmp_path / "run", *arguments, check=False)
    assert refused.returncode == 1
    with pytest.raises(ValueError) as refusal:
        vegdune.init(**options)
    assert refused.stderr == f"vegdune-init: {refusal.value}\n"
    assert not (tmp_path / "run" / "scenario_filenames.txt").exists()


def test_seeds_outside_the_streams_are_refused(vegdune):
    run = vegdune.init(size=4)
    for seed in (-1, vegdune.SEED_MAX + 1):
        with pytest.raises(ValueError, match=f"^seed {seed} lies outside 0 to 30081"):
            run.seed(seed)


def test_a_failed_save_changes_no_result_and_says_so_as_vegdune_run(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "5", "--iterations", "2")
    (where / "outputvegetation.txt").mkdir()  # a result that cannot be replaced
    program = twin(where, tmp_path / "program")
    failed = call("run", program, "--seed", 0, "--progress", "none", check=False)
    assert failed.returncode == 1
    run = vegdune.load(where)
    run.run(seed=0)
    with pytest.raises(ValueError) as refusal:
        run.save()
    assert failed.stderr.endswith(f"vegdune-run: {refusal.value}\n".replace(str(where), str(program)))
    assert not (where / "outputheights.txt").exists()


def test_save_needs_a_run_list_and_write_will_not_replace_a_run(vegdune, tmp_path):
    run = vegdune.init(size=5, iterations=1)
    with pytest.raises(ValueError, match="made in memory"):
        run.save()
    (tmp_path / "bare").mkdir()
    with pytest.raises(ValueError, match="holds no scenario_filenames.txt"):
        run.save(tmp_path / "bare")
    assert list((tmp_path / "bare").iterdir()) == []
    make_run(tmp_path / "made", "--size", "5")
    before = files(tmp_path / "made")
    with pytest.raises(ValueError, match=r"already holds a run \(scenario_filenames.txt\); give force=True"):
        run.write(tmp_path / "made")
    assert files(tmp_path / "made") == before
    run.write(tmp_path / "made", force=True)
    assert run.dir == str(tmp_path / "made")
    run.run(seed=0)
    run.save()
    assert (tmp_path / "made" / "outputheights.txt").exists()


def test_a_run_that_cannot_go_on_raises_run_stopped_with_the_text_of_vegdune_run(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "6", "--thickness", "0", "--iterations", "5")  # all bare
    program = twin(where, tmp_path / "program")
    stopped = call("run", program, "--seed", 3, "--progress", "none", check=False)
    assert stopped.returncode == 2
    run = vegdune.load(where)
    with pytest.raises(vegdune.RunStopped) as stop:
        run.run(seed=3)
    assert isinstance(stop.value, RuntimeError)
    assert f"vegdune-run: run stopped: {stop.value}; saving the landscape as it stands\n" in stopped.stderr
    assert not run.stepping and not run.complete
    run.save()  # the landscape as it stood, as vegdune-run saved it
    same_run(where, program)


def flip_a_cell(path):
    data = bytearray(path.read_bytes())
    data[-40] ^= 1  # a bit of the last cell: the checksum fails
    path.write_bytes(bytes(data))


def cut_short(path):
    path.write_bytes(path.read_bytes()[:-100])


def later_format(path):
    data = bytearray(path.read_bytes())
    data[8:12] = (3).to_bytes(4, "little")
    path.write_bytes(bytes(data))


@pytest.mark.parametrize("spoil", [flip_a_cell, cut_short, later_format])
def test_resume_refuses_a_spoilt_checkpoint_with_the_text_of_vegdune_run(vegdune, tmp_path, spoil):
    where = make_run(tmp_path / "run", "--size", "8", "--iterations", "6")
    run = vegdune.load(where)
    run.seed(1)
    run.run_until(3)
    path = run.checkpoint()
    spoil(tmp_path / path)
    refused = call("run", where, "--resume", "--progress", "none", check=False)
    assert refused.returncode == 1
    with pytest.raises(ValueError) as refusal:
        vegdune.resume(path)
    assert refused.stderr.startswith(f"vegdune-run: {refusal.value}; "), (refused.stderr, str(refusal.value))
    assert str(refusal.value).startswith(("Damaged checkpoint: ", "Checkpoint of another format: "))


def test_resume_refuses_a_directory_of_other_inputs(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "8", "--iterations", "6")
    other = make_run(tmp_path / "other", "--size", "8", "--iterations", "6", "--relief", "1")
    run = vegdune.load(where)
    run.run_until(2)
    path = run.checkpoint(tmp_path / "c.vdck")
    with pytest.raises(ValueError, match=r"^The inputs changed since the run began: .*/other/heights.txt is not the "
                                         r"file heights.txt of .*/c.vdck; resume refused"):
        vegdune.resume(path, dir=other)
    with pytest.raises(ValueError, match="holds no scenario_filenames.txt"):
        vegdune.resume(path, dir=tmp_path)
    assert vegdune.resume(path, dir=where).iteration == 2


def test_a_run_without_a_place_or_stopped_inside_an_event_takes_no_checkpoint(vegdune, tmp_path):
    with pytest.raises(ValueError, match="made in memory .* give checkpoint a path"):
        vegdune.init(size=4).checkpoint()
    run = vegdune.init(size=6, thickness=0, iterations=5)  # all bare: the first event cannot end
    with pytest.raises(vegdune.RunStopped):
        run.run(seed=3)
    for stopped in (run, run.copy()):
        for path in (tmp_path / "c.vdck", 5):  # the event refuses before the path is read
            with pytest.raises(ValueError, match="inside an event"):
                stopped.checkpoint(path)
    assert not (tmp_path / "c.vdck").exists()


def test_init_warns_as_vegdune_init_warns(vegdune, tmp_path):
    told = call("init", tmp_path / "run", "--wind", "-1,0", "--lee-geometry", "legacy")
    with pytest.warns(UserWarning) as warned:
        vegdune.init(wind=(-1, 0), lee_geometry="legacy")
    assert [f"vegdune-init: warning: {w.message}" for w in warned] == told.stderr.splitlines()


def test_a_path_is_a_str_bytes_or_path_like_and_anything_else_a_type_error_that_leaves_the_run_free(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "5", "--iterations", "4")
    for given in (str(where), os.fsencode(where), where):
        assert vegdune.load(given).dir == str(where)
    run = vegdune.load(os.fsencode(where))
    path = run.checkpoint(os.fsencode(tmp_path / "c.vdck"))
    assert path == str(tmp_path / "c.vdck") and vegdune.resume(os.fsencode(path), dir=os.fsencode(where)).dir == str(where)
    refused = [lambda: vegdune.load(5), lambda: vegdune.resume(5), lambda: vegdune.resume(path, dir=5),
               lambda: run.save(5), lambda: run.write(5), lambda: run.checkpoint(5)]
    for call_it in refused:
        with pytest.raises(TypeError, match="^expected str, bytes or os.PathLike object, not int$"):
            call_it()
    assert not run.stepping
    run.step(2)
    run.save(os.fsencode(where))
    assert run.iteration == 2 and (where / "outputheights.txt").exists()

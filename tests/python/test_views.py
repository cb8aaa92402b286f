"""The cell arrays view the run's own cells; parameters and scenario are checked when set."""

import gc

import numpy as np
import pytest

from conftest import SCENARIOS, call, files, make_run, same_run, twin


def grid(path, dtype):
    return np.loadtxt(path, dtype=dtype, ndmin=2)


def test_arrays_are_the_grids_row_y_first(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *SCENARIOS["periods"])
    run = vegdune.load(where)
    assert run.size == (36, 28)
    assert run.heights.shape == run.vegetation.shape == run.net_change.shape == (28, 36)
    assert (run.heights.dtype, run.vegetation.dtype, run.net_change.dtype) == (np.int16, np.float32, np.int16)
    assert (run.heights == grid(where / "heights.txt", np.int16)).all()
    assert (run.vegetation == grid(where / "vegetation.txt", np.float32)).all()
    assert (run.net_change == 0).all()


@pytest.mark.parametrize("size", ["900x3", "3x900"])
def test_views_of_grids_beyond_701_cells_follow_their_own_stride(vegdune, tmp_path, size):
    where = make_run(tmp_path / "run", "--size", size, "--iterations", "1", "--vegetation", "patches")
    run = vegdune.load(where)
    nx, ny = (int(n) for n in size.split("x"))
    assert run.heights.shape == (ny, nx)
    # A step of a whole 8-byte cell, or of a height of the plane, as the build holds the cells.
    step = run.heights.strides[0]
    assert step in (8, 2) and run.heights.strides == (step, step * ny)
    assert run.vegetation.strides == (max(step, 4), max(step, 4) * ny)
    assert (run.heights == grid(where / "heights.txt", np.int16)).all()
    assert (run.vegetation == grid(where / "vegetation.txt", np.float32)).all()
    first = int(run.heights[0, 0])
    run.heights[ny - 1, nx - 1] = 77  # the last cell, at the far end of the cells
    assert run.heights[ny - 1, nx - 1] == 77 and run.heights[0, 0] == first


def test_writes_through_the_views_change_the_cells_and_views_follow_steps(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "7x5", "--iterations", "3")
    run = vegdune.load(where)
    heights, vegetation, changes = run.heights, run.vegetation, run.net_change
    assert not heights.flags.owndata and heights.base is run
    heights[4, 6] = 123        # row y = 4, column x = 6: the last cell
    vegetation[0, 1] = 0.25
    changes[2, 3] = -7
    run.save()
    assert grid(where / "outputheights.txt", np.int16)[4, 6] == 123
    assert grid(where / "outputvegetation.txt", np.float32)[0, 1] == np.float32(0.25)
    assert grid(where / "outputchanges.txt", np.int16)[2, 3] == -7
    # Whole grids assigned are copied into the cells.
    run.heights = np.full((5, 7), 4)
    assert (heights == 4).all()
    # A view taken before a step shows the landscape after it.
    before = heights.copy()
    run.run(seed=1)
    assert (heights == run.heights).all() and not (heights == before).all()
    assert heights.sum() == before.sum()  # the sand stays


def test_a_view_keeps_its_run_alive(vegdune):
    heights = vegdune.init(size=(9, 4), thickness=3).heights
    gc.collect()
    assert heights.shape == (4, 9) and (heights == 3).all()


def test_vegetation_written_out_of_range_is_refused_at_the_next_step(vegdune):
    run = vegdune.init(size=10, iterations=4, vegetation="uniform", veg_value=0.5)
    run.seed(2)
    for bad in (1.5, -0.1, np.nan):
        run.vegetation[3, 2] = bad
        with pytest.raises(ValueError, match=r"run\.vegetation\[3, 2\] \(cell x 2, y 3\) was set to .*from 0 to 1"):
            run.step()
        assert run.iteration == 0
    run.vegetation[3, 2] = 1.0
    run.step()
    assert run.iteration == 1
    # A view kept from before a step is still watched.
    kept = run.vegetation[1:, :]
    run.step()
    kept[0, 0] = 2.0
    with pytest.raises(ValueError, match=r"run\.vegetation\[1, 0\] .* was set to 2"):
        run.step()
    run.vegetation = np.full((10, 10), 0.5)
    run.step()
    assert run.iteration == 3


def test_vegetation_from_the_files_runs_as_the_program_runs_it(vegdune, tmp_path):
    # The loader takes a vegetation of 1.5 as it stands, and so does a run from Python.
    where = make_run(tmp_path / "run", "--size", "12x10", "--iterations", "6", "--relief", "2")
    rows = (where / "vegetation.txt").read_text().splitlines()
    rows[3] = rows[3].replace("0.000", "1.500", 1)
    (where / "vegetation.txt").write_text("\n".join(rows) + "\n")
    expected = twin(where, tmp_path / "program")
    call("run", expected, "--seed", 4, "--progress", "none")
    run = vegdune.load(where)
    y, x = np.argwhere(run.vegetation == np.float32(1.5))[0]
    run.run(seed=4)
    run.save()
    same_run(where, expected)
    # Written values are checked all the same, also where the files gave 1.5.
    again = vegdune.load(where)
    assert again.vegetation[y, x] == np.float32(1.5)
    for cell, value in (((y, x), 1.7), (((y + 1) % 10, x), 1.5)):
        keep = again.vegetation[cell]
        again.vegetation[cell] = value
        with pytest.raises(ValueError, match=f"was set to {value}"):
            again.step()
        again.vegetation[cell] = keep
    again.step()


def test_parameters_are_checked_when_set(vegdune):
    run = vegdune.init(size=(20, 10))
    assert run.parameters == {"p_bare": 0.4, "p_sand": 0.6, "veg_type": 0, "repose_bare": 30.0, "repose_veg": 35.0,
                              "shadow_angle": 15.0, "size_x": 20, "size_y": 10, "slab_height": 0.1}
    with pytest.raises(TypeError):
        run.parameters["p_bare"] = 0.5  # a read-only mapping: assign the attribute
    run.parameters = {"p_bare": 0.25, "veg_type": 3}
    assert run.parameters["p_bare"] == 0.25 and run.parameters["veg_type"] == 3
    run.parameters = dict(run.parameters, repose_veg=40.0)  # sizes given unchanged are fine
    refused = [
        ({"repose_bare": 3.0}, "Bad value in run.parameters: repose_bare is 3 degrees, a slope of 0.0524077, which "
                               "with slab_height 0.1 lets an avalanche roll on for ever"),
        ({"slab_height": -0.1}, "Bad value in run.parameters: repose_bare is 30 degrees"),
        ({"size_x": 30}, "size_x is 20 and stays so"),
        ({"colour": 1}, "unknown parameter 'colour'"),
    ]
    for change, text in refused:
        with pytest.raises(ValueError) as refusal:
            run.parameters = change
        assert str(refusal.value).startswith(text), str(refusal.value)
    assert run.parameters["repose_bare"] == 30.0 and run.parameters["slab_height"] == 0.1


def test_scenario_is_checked_when_set(vegdune):
    run = vegdune.init(size=8, periods=[(1, 0, 5), (0, 0, 2)], iterations=7, season=3)
    assert run.scenario["periods"][:3] == ((1, 0, 5), (0, 0, 2), (0, 0, 0))
    assert (run.scenario["total_iterations"], run.scenario["season_iterations"]) == (7, 3)
    run.scenario = {"periods": [(0, 1, 4)], "total_iterations": 9}
    assert run.scenario["periods"][:2] == ((0, 1, 4), (0, 0, 0)) and run.total_iterations == 9
    refused = [
        ({"periods": [(1, 0, 0)] * 12}, "Bad value in run.scenario: total_iterations is 9, but every one of the 12 "
                                         "periods lasts 0 iterations or less"),
        ({"periods": [(65536, 0, 1)]}, "Bad value in run.scenario: the wind of period 1, (65536, 0), hops too far"),
        ({"periods": [(1, 0, 1)] * 13}, "a scenario has at most 12 periods"),
        ({"seasons": 2}, "unknown scenario entry 'seasons'"),
    ]
    for change, text in refused:
        with pytest.raises(ValueError) as refusal:
            run.scenario = change
        assert str(refusal.value).startswith(text), str(refusal.value)
    assert run.scenario["periods"][0] == (0, 1, 4)
    run.run(seed=0)
    assert run.iteration == 9 and run.wind == (0, 1)

"""Values assigned to the cell arrays are numbers the cells can hold, or refused whole."""

import numpy as np
import pytest

from conftest import make_run


@pytest.fixture
def run(vegdune, tmp_path):
    return vegdune.load(make_run(tmp_path / "run", "--size", "5x4", "--iterations", "2"))


@pytest.mark.parametrize("name", ["heights", "net_change"])
@pytest.mark.parametrize("values, says", [
    (np.nan, r"the value nan is not a whole number from -32768 to 32767"),
    (np.full((4, 5), np.inf), r"the value inf at \[0, 0\] is not a whole number"),
    (np.array([[1, 2, 3, 4, 5]] * 3 + [[1, 2, 1.5, 4, 5]]), r"the value 1.5 at \[3, 2\]"),
    (np.full((4, 5), 40000, dtype=np.int32), r"the value 40000 at \[0, 0\]"),
    ([[-32769] * 5] * 4, r"the value -32769 at \[0, 0\]"),
])
def test_integer_cells_refuse_what_they_cannot_hold(run, name, values, says):
    before = getattr(run, name).copy()
    with pytest.raises(ValueError, match=f"run.{name}: {says}") as refused:
        setattr(run, name, values)
    assert str(refused.value).endswith(" from -32768 to 32767; nothing was changed")
    assert (getattr(run, name) == before).all()


@pytest.mark.parametrize("values, error", [
    (np.full((4, 5), "3"), TypeError),
    (np.full((4, 5), 1 + 2j), TypeError),
    (np.array([[object()] * 5] * 4), TypeError),
    (np.full((4, 5), np.nan, dtype=np.float32), ValueError),
    (np.full((4, 5), 1e39), ValueError),
])
def test_vegetation_refuses_values_that_are_not_finite_numbers(run, values, error):
    before = run.vegetation.copy()
    with pytest.raises(error, match="run.vegetation"):
        run.vegetation = values
    assert (run.vegetation == before).all()


def test_sound_values_of_any_real_dtype_are_taken(run):
    run.heights = np.full((4, 5), 7.0)
    assert (run.heights == 7).all()
    run.heights = np.arange(20, dtype=np.uint8).reshape(4, 5)
    assert run.heights[3, 4] == 19
    run.net_change = -3
    assert (run.net_change == -3).all()
    run.heights = np.full((4, 5), True)
    assert (run.heights == 1).all()
    run.vegetation = np.full((4, 5), 0.5)
    assert (run.vegetation == np.float32(0.5)).all()
    run.vegetation = 1
    assert (run.vegetation == 1).all()


def test_a_grid_file_with_more_values_than_the_size_is_refused_with_the_counts(vegdune, tmp_path):
    where = make_run(tmp_path / "run", "--size", "5x4", "--iterations", "2")
    with open(where / "vegetation.txt", "a") as grid:
        grid.write("0.5 0.5\n")
    with pytest.raises(ValueError, match=r"vegetation.txt holds 22 values in 5 rows, but the grid is 5 x 4 cells "
                                         r"\(from .*parameters.txt\), which needs 20$"):
        vegdune.load(where)

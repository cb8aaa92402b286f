"""vegdune.dunes, vegdune.field and vegdune.track: record arrays of the dunes of arrays and runs."""

import numpy as np
import pytest

from conftest import make_run


def discs(shape, centres, radius=6, height=10):
    heights = np.zeros(shape, dtype=np.int16)
    ys, xs = np.indices(shape)
    for cx, cy in centres:
        dx = np.minimum(abs(xs - cx), shape[1] - abs(xs - cx))
        dy = np.minimum(abs(ys - cy), shape[0] - abs(ys - cy))
        heights[dx * dx + dy * dy <= radius * radius] = height
    return heights


def test_dunes_of_an_array_are_records_with_the_tables_columns(vegdune):
    heights = discs((90, 120), [(0, 0), (60, 45)])
    found = vegdune.dunes(heights)
    assert isinstance(found, np.recarray)
    assert found.dtype.names[:11] == ("dune", "x", "y", "area", "volume", "max_height", "length", "width",
                                      "orientation", "horns", "horn_direction")
    assert "class" in found.dtype.names
    assert len(found) == 2
    assert (found.x[0], found.y[0]) == (0.0, 0.0)  # one dune across both seams
    assert (found.x[1], found.y[1]) == (60.0, 45.0)
    assert list(found.volume) == list(10 * found.area)
    assert found.dune.dtype == np.int64 and found.x.dtype == np.float64


def test_a_landscape_moved_by_whole_cells_is_tracked_by_exactly_that(vegdune):
    a = discs((80, 100), [(10, 10), (50, 40), (90, 70)], radius=5)
    b = np.roll(a, (-4, 9), axis=(0, 1))  # 9 cells along x, -4 along y
    links = vegdune.track(a, b)
    assert list(links.event) == ["moved"] * 3
    assert list(links.dx) == [9.0] * 3 and list(links.dy) == [-4.0] * 3
    assert np.isnan(links.celerity).all()  # arrays carry no iterations
    assert links.field_dx[0] == pytest.approx(9.0, abs=1e-6)


def test_a_runs_dunes_field_and_celerity(vegdune, tmp_path):
    run = vegdune.load(make_run(tmp_path / "run", "--preset", "barchan", "--size", "60", "--iterations", "40"))
    later = run.copy()
    later.seed(2)
    later.run_until(20)
    assert len(run.dunes()) == run.field()["dunes"]
    assert set(run.field()) >= {"spacing_along", "spacing_across", "sandless_fraction", "unvegetated_fraction",
                                "fraction_barchan"}
    links = vegdune.track(run, later)
    moved = links[links.event != "birth"]
    moved = moved[moved.next_dune > 0]
    assert len(moved) > 0
    assert np.allclose(moved.celerity, np.hypot(moved.dx, moved.dy) / 20)


def test_refusals_are_value_errors(vegdune):
    with pytest.raises(ValueError, match="2-D"):
        vegdune.dunes(np.zeros(5))
    with pytest.raises(ValueError, match="differ in size"):
        vegdune.track(np.zeros((4, 4)), np.zeros((5, 4)))
    with pytest.raises(ValueError, match="wind"):
        vegdune.dunes(np.zeros((4, 4)), wind=(0, 0))

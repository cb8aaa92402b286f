"""The suite's own measures on fields whose answer is known."""

import sys
from pathlib import Path

import numpy as np
import pytest

pytest.importorskip("scipy", reason="python3-scipy is missing (scripts/setup.sh installs it)")
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "lib"))

import crests  # noqa: E402
import fits  # noqa: E402
import tracking  # noqa: E402
import wind  # noqa: E402


@pytest.mark.parametrize("exponent", [-1.0, -0.5, 0.7])
def test_loglog_fit_finds_the_exponent_within_its_interval(exponent):
    rng = np.random.default_rng(3)
    x = np.repeat([5.0, 10, 20, 40, 80], 8)
    runs = np.arange(x.size)
    y = 2.0 * x ** exponent * np.exp(rng.normal(0, 0.05, x.size))
    f = fits.loglog_fit(x, y, runs, strata=x)
    assert f["ci95"][0] < exponent < f["ci95"][1]
    assert f["ci95"][1] - f["ci95"][0] < 0.1


def test_loglog_fit_refuses_values_that_are_not_positive():
    with pytest.raises(ValueError):
        fits.loglog_fit([1, 2, 3], [1, 0, 2])


@pytest.mark.parametrize("law", ["power", "log"])
def test_growth_laws_choose_the_law_the_data_follow(law):
    rng = np.random.default_rng(5)
    t = np.tile(np.geomspace(50, 3000, 20), 4)
    seeds = np.repeat(np.arange(4), 20)
    truth = 2.0 * t ** 0.3 if law == "power" else 1.0 + 3.0 * np.log(t)
    f = fits.compare_growth_laws(t, truth * (1 + rng.normal(0, 0.01, t.size)), seeds, n_boot=200)
    assert f["better"] == law
    assert f[law]["ci95"]["b"][0] < (0.3 if law == "power" else 3.0) < f[law]["ci95"]["b"][1]


def test_geometric_hops_pass_and_fixed_hops_fail_the_scatter_check():
    rng = np.random.default_rng(7)
    p, slabs = 0.4, np.full(20, 5000)
    geometric = [rng.geometric(p, s).sum() for s in slabs]
    g = fits.geometric_hops_check(slabs, geometric, p)
    assert abs(g["z"]) < 4 and 0.6 < g["scatter_ratio"] < 1.5
    fixed = fits.geometric_hops_check(slabs, slabs * 2.5, p)         # every slab 2.5 hops: no scatter
    assert fixed["scatter_ratio"] < 0.1
    assert abs(fits.geometric_hops_check(slabs, slabs * 3, p)["z"]) > 10


def test_field_shift_finds_a_shift_across_the_periodic_edge():
    rng = np.random.default_rng(1)
    a = rng.random((64, 80))
    b = np.roll(np.roll(a, 5, axis=1), -3, axis=0)                    # 5 east, 3 north
    dx, dy = tracking.field_shift(a, b)
    assert dx == pytest.approx(5, abs=0.2) and dy == pytest.approx(-3, abs=0.2)


def test_dune_body_is_one_across_the_grid_edge_and_leaves_streaks_out():
    h = np.zeros((20, 30), int)
    h[8:12, 27:30] = 6
    h[8:12, 0:3] = 6                      # the same dune, cut by the edge
    h[2, :] = 2                           # a streak of two slabs
    body = tracking.dune_body(h)
    assert body.sum() == 24 and not body[2].any()
    s = tracking.dune_state(h)
    assert s["x"] == pytest.approx(29.5, abs=0.01) or s["x"] == pytest.approx(-0.5 % 30, abs=0.01)


def test_crests_of_straight_ridges_give_their_spacing_and_no_defects():
    x = np.arange(120)
    h = np.tile(np.round(10 + 5 * np.sin(2 * np.pi * x / 20)).astype(int), (60, 1))
    m = crests.field_measures(h)
    assert m["spacing"] == pytest.approx(20, rel=0.01)
    assert m["defects_per_100"] == 0


def test_a_ridge_cut_short_has_two_terminations():
    x = np.arange(120)
    h = np.tile(np.round(10 + 5 * np.sin(2 * np.pi * x / 20)).astype(int), (60, 1))
    h[20:40, np.r_[115:120, 0:16]] = 5    # the crest at x = 5 levelled to the troughs over 20 rows
    m = crests.field_measures(h)
    assert m["defects_per_100"] == pytest.approx(100 * 2 / m["crest_length"])


@pytest.mark.parametrize("hop,bearing", [((1, 0), 90), ((0, 1), 180), ((-1, 0), 270), ((0, -1), 0), ((1, -1), 45)])
def test_bearings_follow_the_grid_compass(hop, bearing):
    assert wind.bearing(*hop) == pytest.approx(bearing)

"""Statistics, pictures and snapshots are those of vegdune-stats, vegdune-render and vegdune-run --every."""

import inspect
import json

import numpy as np
import pytest
from matplotlib import image as mpimg

from conftest import call, make_run

NEBKHA = ["--preset", "nebkha", "--size", "48x40", "--iterations", "30", "--season", "10"]

FORMATS = {"sand_volume": "{:d}", "mean_height": "{:.4f}", "max_height": "{:d}", "height_sd": "{:.4f}",
           "bare_fraction": "{:.4f}", "vegetated_fraction": "{:.4f}", "mean_vegetation": "{:.4f}",
           "shadow_fraction": "{:.4f}", "crest_spacing": "{:.2f}"}


def stats_rows(where, *options):
    lines = call("stats", where, *options).stdout.splitlines()
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:]]


def shown(figures):
    return {name: form.format(figures[name]) for name, form in FORMATS.items()}


@pytest.mark.parametrize("wind", [None, (1, 1), (-1, 0)])
def test_stats_are_the_figures_of_vegdune_stats(vegdune, tmp_path, wind):
    where = make_run(tmp_path / "run", *NEBKHA)
    run = vegdune.load(where)
    options = [] if wind is None else ["--wind", f"{wind[0]},{wind[1]}"]
    before = run.stats(wind=wind)
    assert before["iteration"] == 0
    run.run(seed=2)
    run.save()
    rows = stats_rows(f"{where}:all", *options)
    assert [row["set"] for row in rows] == ["input", "output"]
    assert shown(before) == {name: rows[0][name] for name in FORMATS}
    assert shown(run.stats(wind=wind)) == {name: rows[1][name] for name in FORMATS}
    assert run.stats()["lee_geometry"] == rows[1]["lee_geometry"] == run.lee_geometry


@pytest.mark.parametrize("lee", ["legacy", "mirrored", None])
def test_the_lee_geometry_is_the_directorys(vegdune, tmp_path, lee):
    """vegdune.init states it as vegdune-init does; a loaded run honours its directory's; a resume checks it."""
    chosen = {} if lee is None else {"lee_geometry": lee}
    expected = lee or "mirrored"
    written = vegdune.init(size=12, relief=3, wind=(-1, 0), iterations=4, dir=tmp_path / "run", **chosen)
    in_memory = vegdune.init(size=12, relief=3, wind=(-1, 0), iterations=4, **chosen)
    assert written.lee_geometry == in_memory.lee_geometry == expected
    assert (tmp_path / "run" / "run_settings.json").read_text() == f'{{\n  "lee_geometry": "{expected}"\n}}\n'
    assert (in_memory.stats()["shadow_fraction"] > 0) == (expected == "mirrored")
    written.seed(1)
    written.run_until(2)
    path = written.checkpoint()
    other = "legacy" if expected == "mirrored" else "mirrored"
    (tmp_path / "run" / "run_settings.json").write_text(f'{{"lee_geometry": "{other}"}}\n')
    with pytest.raises(ValueError, match="The lee geometry changed since the run began"):
        vegdune.resume(path)


@pytest.mark.parametrize("options,arguments", [
    ({}, []),
    (dict(shadow=(1, 0), scale=3, light_azimuth=90.0), ["--shadow", "1,0", "--scale", "3", "--light", "90"]),
    (dict(legend=False, exaggeration=4.0, light_altitude=20.0), ["--no-legend", "--exaggeration", "4",
                                                                 "--altitude", "20"]),
])
def test_render_draws_the_picture_of_vegdune_render(vegdune, tmp_path, options, arguments):
    where = make_run(tmp_path / "run", *NEBKHA)
    call("render", where, "-o", tmp_path / "program.png", *arguments)
    run = vegdune.load(where)
    picture = vegdune.render(run, **options, file=tmp_path / "python.png")
    assert picture.dtype == np.uint8 and picture.shape[2] == 3
    expected = np.rint(mpimg.imread(tmp_path / "program.png")[:, :, :3] * 255).astype(np.uint8)
    assert (picture == expected).all()
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "program.png").read_bytes()


def test_render_sets_runs_side_by_side(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA)
    first = vegdune.load(where)
    last = first.copy()
    last.run(seed=0)
    last.save()
    call("render", where, "--results", "-o", tmp_path / "results.png")
    call("render", f"{where}:input", f"{where}:results", "-o", tmp_path / "both.png")
    both = vegdune.render([first, last])
    expected = np.rint(mpimg.imread(tmp_path / "both.png")[:, :, :3] * 255).astype(np.uint8)
    assert both.shape == expected.shape and (both == expected).all()
    with pytest.raises(ValueError, match="one size"):
        vegdune.render([first, vegdune.init(size=5)])


def test_render_draws_the_snapshot_pictures_of_vegdune_run(vegdune, tmp_path):
    # A run in memory is labelled as vegdune-run labels its snapshot pictures, by seed and iteration;
    # a run of a directory part-way as vegdune-render labels DIR:snapshot:K.
    where = make_run(tmp_path / "program", *NEBKHA)
    call("run", where, "--seed", 9, "--every", "7", "--progress", "none")
    run = vegdune.init(preset="nebkha", size=(48, 40), iterations=30, season=10)
    loaded = vegdune.load(make_run(tmp_path / "python", *NEBKHA))
    run.seed(9)
    loaded.seed(9)
    for iteration in (0, 14, 30):
        run.run_until(iteration)
        vegdune.render(run, file=tmp_path / "mine.png")
        snapshot = where / "snapshots" / f"landscape_{iteration:06d}.png"
        assert (tmp_path / "mine.png").read_bytes() == snapshot.read_bytes(), iteration
    loaded.run_until(14)
    call("render", f"{where}:snapshot:14", "--label", f"{tmp_path / 'python'}, iteration 14", "-o",
         tmp_path / "program.png", "--no-vegetation")
    loaded.vegetation[...] = 0  # the snapshot files round vegetation to 3 decimals: compare the sand
    vegdune.render(loaded, file=tmp_path / "python.png")
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "program.png").read_bytes()


def test_render_labels_and_bare_raster(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA)
    run = vegdune.load(where)
    call("render", where, "--label", "before", "--title", "Nebkhas", "--slab-thickness", "0.2", "-o",
         tmp_path / "program.png")
    vegdune.render(run, labels=["before"], title="Nebkhas", slab_thickness=0.2, file=tmp_path / "python.png")
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "program.png").read_bytes()
    # The bare raster: the cells alone, 2 pixels a cell, the same run twice side by side.
    raster = vegdune.render([run, run], scale=2, raster=True)
    gap = raster.shape[1] - 2 * 48 * 2
    assert raster.shape[0] == 40 * 2 and gap >= 0
    assert (raster[:, :96] == raster[:, 96 + gap:]).all() and len(np.unique(raster[:, :96].reshape(-1, 3), axis=0)) > 2
    with pytest.raises(ValueError, match="2 labels for 1 runs"):
        vegdune.render(run, labels=["a", "b"])


def test_snapshots_are_those_of_vegdune_run_every(vegdune, tmp_path):
    expected = make_run(tmp_path / "program", *NEBKHA)
    call("run", expected, "--seed", 9, "--every", "7", "--no-pictures", "--progress", "none")
    run = vegdune.load(make_run(tmp_path / "python", *NEBKHA))
    run.seed(9)
    shots = list(run.snapshots(every=7))
    assert [shot.iteration for shot in shots] == [0, 7, 14, 21, 28, 30]
    assert len({id(shot) for shot in shots}) == len(shots) and all(shot is not run for shot in shots)
    for shot in shots:
        name = f"{shot.iteration:06d}.txt"
        heights = np.loadtxt(expected / "snapshots" / f"heights_{name}", dtype=np.int16, ndmin=2)
        vegetation = np.loadtxt(expected / "snapshots" / f"vegetation_{name}", dtype=np.float32, ndmin=2)
        changes = np.loadtxt(expected / "snapshots" / f"changes_{name}", dtype=np.int16, ndmin=2)
        assert (shot.heights == heights).all() and (shot.net_change == changes).all()
        assert np.abs(shot.vegetation - vegetation).max() <= 0.0005
    assert run.complete and (shots[-1].heights == run.heights).all()
    assert list(run.snapshots(every=5, copy=False)) == [run]  # a complete run: itself, once


def test_every_public_name_has_its_docstring(vegdune):
    assert "vegdune-run --seed K" in vegdune.__doc__
    public = [getattr(vegdune, name) for name in vegdune.__all__ if callable(getattr(vegdune, name))]
    members = [member for name, member in inspect.getmembers(vegdune.Run) if not name.startswith("_")]
    for thing in public + members:
        assert (inspect.getdoc(thing) or "").strip(), f"{thing!r} has no docstring"
    # Every function says, in its numpydoc, what it refuses with.
    for thing in public + members:
        if inspect.isroutine(thing):
            assert "\nRaises\n------\n" in inspect.getdoc(thing), f"{thing!r} says not what it raises"


def test_version_is_the_programs(vegdune):
    assert call("run", "--version").stdout == f"vegdune-run {vegdune.__version__}\n"


def test_read_gives_the_grids_of_every_part_as_the_tools_name_them(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA)
    first = vegdune.read(where)
    assert (first["part"], first["iteration"]) == ("input", 0)
    run = vegdune.load(where)
    assert np.array_equal(first["heights"], run.heights)
    assert np.array_equal(first["vegetation"], run.vegetation)
    call("run", where, "--seed", "3", "--every", "10")
    run.run(seed=3)
    latest = vegdune.read(where)
    assert (latest["part"], latest["iteration"], latest["label"]) == ("results", 30, f"{where}, results")
    assert np.array_equal(latest["heights"], run.heights)
    assert np.array_equal(latest["net_change"], run.net_change)
    assert np.array_equal(vegdune.read(f"{where}:input")["heights"], first["heights"])
    assert vegdune.read(f"{where}:snapshot:10")["iteration"] == 10
    assert np.array_equal(vegdune.read(f"{where}:snapshot:last")["heights"], run.heights)
    with pytest.raises(ValueError, match="has no snapshot at iteration 7; it has 0, 10, 20, 30"):
        vegdune.read(f"{where}:snapshot:7")


def test_read_gives_every_snapshot_of_a_series(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA)
    call("run", where, "--seed", "3", "--every", "15", "--netcdf")
    series = vegdune.read(where / "snapshots" / "series.nc")
    assert [s["iteration"] for s in series] == [0, 15, 30]
    assert np.array_equal(series[-1]["heights"], vegdune.read(where)["heights"])


def test_load_of_a_part_starts_a_run_in_memory_from_its_grids(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA)
    with pytest.raises(ValueError, match="has no results yet"):
        vegdune.load(f"{where}:results")
    call("run", where, "--seed", "3")
    again = vegdune.load(f"{where}:results")
    assert np.array_equal(again.heights, vegdune.read(f"{where}:results")["heights"])
    assert again.iteration == 0
    with pytest.raises(ValueError, match="made in memory"):
        again.save()


def test_render_draws_a_declared_run_in_its_units_and_place_as_vegdune_render(vegdune, tmp_path):
    where = make_run(tmp_path / "run", *NEBKHA, "--cell-size", "2", "--slab-thickness", "0.1")
    settings = json.loads((tmp_path / "run" / "run_settings.json").read_text())
    assert settings["units"] == {"cell_size_m": 2.0, "slab_thickness_m": 0.1}
    call("render", where, "-o", tmp_path / "program.png")
    picture = vegdune.render(vegdune.load(where), file=tmp_path / "python.png")
    assert (tmp_path / "python.png").read_bytes() == (tmp_path / "program.png").read_bytes()
    assert picture.shape[:2] == mpimg.imread(tmp_path / "program.png").shape[:2]
    with pytest.raises(ValueError, match="disagrees with .*run_settings.json, which declares slabs 0.1 m thick"):
        vegdune.render(vegdune.load(where), slab_thickness=0.2)

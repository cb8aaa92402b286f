"""vegdune: wind-blown sand landscapes with vegetation, in Python.

The same simulation as the programs vegdune and vegdune-run, on the same core:
a run seeded with K saves byte for byte the results of ``vegdune-run --seed K``.

    import vegdune
    run = vegdune.init(preset="transverse", size=100, iterations=300)   # as vegdune-init
    run.run(seed=42)                                                     # as vegdune-run --seed 42
    run.heights, run.vegetation, run.net_change                          # numpy views of the cells
    run.stats()                                                          # the figures of vegdune-stats
    picture = vegdune.render(run)                                        # the figure of vegdune-render
    path = run.checkpoint("run.vdck"); run = vegdune.resume(path)        # go on later, to the same bits

Runs:
    load(DIR)            a run directory, with the loader's own checks; load("DIR:results")
                         (or :snapshot:K) a run in memory from those grids
    read(SOURCE)         the grids of DIR (its latest state), DIR:input, DIR:results,
                         DIR:snapshot:K or a series, as numpy arrays
    init(preset=..., ...) a fresh landscape with vegdune-init's settings
    resume(PATH)         a run from a checkpoint of run.checkpoint() or vegdune-run

A Run steps (step, run_until, run, snapshots), saves (save, write), keeps
checkpoints (checkpoint), measures (stats, dunes, field) and copies itself (copy).
vegdune.dunes(grids), vegdune.field(grids) and vegdune.track(a, b) find, measure
and follow the dunes of runs or arrays as vegdune-dunes does (numpy record arrays). Refusals
raise ValueError with the text the programs print; a run whose dynamics cannot
go on raises RunStopped. Stepping releases the GIL, so runs on several threads
go on at once; Ctrl-C stops a step at the next event boundary and raises
KeyboardInterrupt, the landscape whole: it saves, checkpoints and goes on.

Checkpoints are vegdune-run's: a checkpoint of vegdune-run --checkpoint-every
resumes here, and run.checkpoint() of a run of DIR writes DIR/checkpoints/,
where vegdune-run DIR --resume goes on from it. save() writes the three result
grids only; the run record run.json is vegdune-run's and is left as it is.
"""

from . import _vegdune
from ._vegdune import GRID_MAX, SEED_MAX, Run, RunStopped, __version__, load, read, render, resume

__all__ = ["GRID_MAX", "SEED_MAX", "Run", "RunStopped", "init", "load", "read", "render", "resume"]


def init(preset=None, *, size=None, sand=None, thickness=None, relief=None, cone_height=None, cone_radius=None,
         heaps=None, heap_height=None, heap_radius=None, vegetation=None, veg_value=None, cover=None,
         patch_radius=None, wind=None, periods=None, iterations=None, season=None, p_bare=None, p_sand=None,
         veg_type=None, repose_bare=None, repose_veg=None, shadow_angle=None, slab_height=None,
         lee_geometry=None, landscape_seed=None, dir=None, force=False):
    """A fresh run with vegdune-init's settings: a landscape, a wind scenario and every parameter.

    The preset sets its values first; every option given overrides them.
    Options left at None keep the preset's value or vegdune-init's default
    (100 x 100 cells, a bare sheet 8 slabs thick, wind (1, 0) for 200
    iterations, seasons of 50, p_bare 0.4, p_sand 0.6, veg_type 0, repose 30 /
    35 degrees, shadow 15 degrees, slab height 0.1). Each option is read by
    vegdune-init's own rules as --option VALUE, with the value as Python
    prints it.

    Parameters
    ----------
    preset : str, optional
        'transverse', 'barchan', 'parabolic' or 'nebkha'.
    size : int or tuple of int or str, optional
        N, (NX, NY) or "NXxNY", 1 to 8192 cells each way.
    sand : str, optional
        'sheet', 'cone' or 'heaps'; thickness, relief, cone_height,
        cone_radius, heaps, heap_height and heap_radius shape it, in slabs
        and cells.
    vegetation : str, optional
        'none', 'uniform' or 'patches'; veg_value, cover and patch_radius
        shape it.
    wind : tuple of int, optional
        (dx, dy): all 12 periods, each a twelfth of the run (rounded up).
    periods : sequence of tuple of int, optional
        Up to 12 (dx, dy, iterations); (0, 0, n) is a calm; not with wind.
    iterations, season, p_bare, p_sand, veg_type, repose_bare, repose_veg, shadow_angle, slab_height : optional
        As in the parameter and scenario files.
    lee_geometry : str, optional
        'mirrored' (default: every wind casts a lee) or 'legacy' (the
        historical scan: winds toward the west or north cast none); written
        into the directory's run_settings.json with dir.
    landscape_seed : int, optional
        vegdune-init's --seed: the landscape's own randomness only (the run's
        generator is seeded by run.seed or run.run(seed=K)).
    dir : str or path, optional
        Also write the run directory there, exactly as vegdune-init DIR does,
        and load it.
    force : bool, default False
        With dir, replace a run already there.

    Returns
    -------
    Run
        The run, unseeded: use run.seed(K) or run.run(seed=K).

    Raises
    ------
    ValueError
        Settings vegdune-init refuses, with its text (veg_value=2.0:
        '--veg-value must be a number from 0 to 1, not "2.0"'); a dir that
        holds a run, without force, or that cannot be written.

    Warns
    -----
    UserWarning
        vegdune-init's warnings, for settings it takes but doubts.

    Notes
    -----
    The run directory is written and loaded without the GIL.
    """
    given = {name: value for name, value in locals().items()
             if name not in ("preset", "dir", "force") and value is not None}
    shown = ", ".join([repr(preset)] * (preset is not None) + [f"{k}={v!r}" for k, v in given.items()])
    return _vegdune._init(preset, given, dir, force, f"vegdune.init({shown})")


def _snapshots(self, every, copy=True):
    """Yields the run every `every` iterations, as vegdune-run --every writes snapshots.

    The first item is the run as it stands now, then the run at every multiple
    of `every` and at its last iteration; the iterator plays the run on
    between items. Snapshots only read the run: it goes on exactly as without
    them.

    Parameters
    ----------
    every : int
        Iterations between snapshots, 1 or more.
    copy : bool, default True
        True: each item is an independent copy (run.copy()), so a list of them
        keeps every state. False: each item is the run itself, whose arrays
        the next item changes.

    Yields
    ------
    Run
        The run (or its copy) at each snapshot.

    Raises
    ------
    ValueError
        every below 1 ("snapshots come every 1 or more iterations"), and what
        run.run_until raises.
    RunStopped
        When the dynamics cannot go on.
    KeyboardInterrupt
        Ctrl-C on the main thread, at the next event boundary.
    """
    if every < 1:
        raise ValueError("snapshots come every 1 or more iterations")
    yield self.copy() if copy else self
    while not self.complete:
        before = self.iteration
        self.run_until((before // every + 1) * every)
        if self.iteration == before:
            break
        yield self.copy() if copy else self


Run.snapshots = _snapshots
Run.__module__ = RunStopped.__module__ = "vegdune"


def _grids_of(grids, slab_height):
    """(heights, vegetation, slab height, wind, iteration) of a Run, a (heights, vegetation) pair or a heights array."""
    if isinstance(grids, Run):
        wind = grids.wind
        if wind == (0, 0):
            windy = [p for p in grids.scenario["periods"] if (p[0], p[1]) != (0, 0) and p[2] > 0]
            wind = (windy[0][0], windy[0][1]) if windy else (1, 0)
        slab = grids.parameters["slab_height"] if slab_height is None else slab_height
        return grids.heights, grids.vegetation, slab, wind, grids.iteration
    slab = 0.1 if slab_height is None else slab_height
    if isinstance(grids, dict) and "heights" in grids:  # as vegdune.read gives them
        return (_heights_of(grids["heights"]), _vegetation_of(grids.get("vegetation"), grids["heights"]), slab, None,
                grids.get("iteration"))
    if isinstance(grids, tuple) and len(grids) == 2:
        return _heights_of(grids[0]), _vegetation_of(grids[1], grids[0]), slab, None, None
    return _heights_of(grids), None, slab, None, None


_WANTED = "a Run, a dict of vegdune.read, a (heights, vegetation) pair or a 2-D array of heights"


def _heights_of(heights):
    """The heights as a 2-D array of whole slabs; ValueError in one line for anything else."""
    import numpy as np
    try:
        array = None if isinstance(heights, (str, bytes, dict)) else np.asarray(heights)
    except (TypeError, ValueError):
        array = None  # ragged lists and the like
    if array is None or not np.issubdtype(array.dtype, np.number):
        raise ValueError(f"the dunes need {_WANTED}, not a {type(heights).__name__}")
    if array.ndim != 2:
        raise ValueError(f"the heights must be a 2-D array of slabs, not a {array.ndim}-D one ({_WANTED})")
    return array


def _vegetation_of(vegetation, heights):
    """The vegetation beside the heights, of their shape; None for none."""
    import numpy as np
    if vegetation is None:
        return None
    array = np.asarray(vegetation) if not isinstance(vegetation, (str, bytes, dict)) else None
    if array is None or not np.issubdtype(array.dtype, np.number) or array.shape != np.shape(heights):
        raise ValueError(f"the vegetation must be an array of the heights' shape {np.shape(heights)}, not "
                         f"{'a ' + type(vegetation).__name__ if array is None else array.shape}")
    return array


def dunes(grids, wind=None, slab_height=None):
    """The dunes of a landscape as a numpy record array, one record per dune.

    Parameters
    ----------
    grids : Run or dict or tuple or array_like
        A Run, a dict of vegdune.read (heights, vegetation, iteration), a
        pair (heights, vegetation) or a heights array, rows y and columns x
        as run.heights holds them.
    wind : tuple of int, optional
        (dx, dy); by default the run's wind (its first windy period in a
        calm), else (1, 0).
    slab_height : float, optional
        Metres a slab (it tells a lee slope); by default the run's, else 0.1.

    Returns
    -------
    numpy.recarray
        The columns of vegdune-dunes' dunes.csv: dune, x, y, area, volume,
        max_height, length, width, orientation, horns, horn_direction,
        slip_face, vegetated_fraction, peak_x, peak_y, class
        (docs/dunes.md gives every rule).

    Raises
    ------
    ValueError
        grids of any other kind, heights that are not 2-D, vegetation of
        another shape (each in one line), a slab_height not above 0, a calm
        wind.

    Notes
    -----
    The dunes are found without the GIL.
    """
    heights, vegetation, slab, own_wind, _ = _grids_of(grids, slab_height)
    return _vegdune._dunes(heights, vegetation, slab, wind if wind is not None else own_wind)


def field(grids, wind=None, slab_height=None):
    """The field figures of vegdune-dunes' field.csv for a landscape.

    Parameters
    ----------
    grids, wind, slab_height
        As for vegdune.dunes.

    Returns
    -------
    dict
        The columns of field.csv (dunes, spacing_along, ...).

    Raises
    ------
    ValueError
        As vegdune.dunes raises it.

    Notes
    -----
    The dunes are found without the GIL.
    """
    heights, vegetation, slab, own_wind, _ = _grids_of(grids, slab_height)
    return _vegdune._field(heights, vegetation, slab, wind if wind is not None else own_wind)


def track(a, b, wind=None, slab_height=None):
    """The dunes of landscape a matched to those of b, as a numpy record array.

    Parameters
    ----------
    a, b : Run or dict or tuple or array_like
        The two landscapes, of one size, each as vegdune.dunes takes it.
    wind, slab_height
        As for vegdune.dunes, taken from a.

    Returns
    -------
    numpy.recarray
        dune (in a; 0 for a birth), next_dune (in b; 0 for a death), dx, dy
        (cells, the shortest way round the torus), celerity (cells per
        iteration, when a and b are Runs or dicts of vegdune.read at two
        iterations; else nan), overlap, event (moved, split, merge,
        split-merge, birth, death), field_dx, field_dy (the whole field's
        displacement from the cross-correlation of the heights).

    Raises
    ------
    ValueError
        As vegdune.dunes raises it; two landscapes of different sizes.

    Notes
    -----
    The dunes are found and followed without the GIL.
    """
    ha, va, slab, own_wind, ia = _grids_of(a, slab_height)
    hb, vb, _, _, ib = _grids_of(b, slab_height)
    span = ib - ia if ia is not None and ib is not None else 0
    return _vegdune._track(ha, va, hb, vb, slab, wind if wind is not None else own_wind, span)


Run.dunes = lambda self, wind=None: dunes(self, wind)
Run.dunes.__doc__ = """The dunes of this run's landscape as a numpy record array: vegdune.dunes(run, wind).

Parameters
----------
wind : tuple of int, optional
    (dx, dy); by default the run's wind.

Returns
-------
numpy.recarray
    As vegdune.dunes.

Raises
------
ValueError
    A calm wind.
"""
Run.field = lambda self, wind=None: field(self, wind)
Run.field.__doc__ = """The field figures of this run's landscape as a dict: vegdune.field(run, wind).

Parameters
----------
wind : tuple of int, optional
    (dx, dy); by default the run's wind.

Returns
-------
dict
    As vegdune.field.

Raises
------
ValueError
    A calm wind.
"""
__all__ += ["dunes", "field", "track"]

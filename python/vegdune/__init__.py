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
         landscape_seed=None, dir=None, force=False):
    """A fresh run with vegdune-init's settings: a landscape, a wind scenario and every parameter.

    The preset ('transverse', 'barchan', 'parabolic' or 'nebkha') sets its values
    first; every option given overrides them. Options left at None keep the
    preset's value or vegdune-init's default (100 x 100 cells, a bare sheet 8 slabs
    thick, wind (1, 0) for 200 iterations, seasons of 50, p_bare 0.4, p_sand 0.6,
    veg_type 0, repose 30 / 35 degrees, shadow 15 degrees, slab height 0.1).

    size          N, (NX, NY) or "NXxNY", 1 to 8192 cells each way
    sand          'sheet', 'cone' or 'heaps'; thickness, relief, cone_height,
                  cone_radius, heaps, heap_height, heap_radius in slabs and cells
    vegetation    'none', 'uniform' or 'patches'; veg_value, cover, patch_radius
    wind          (dx, dy): all 12 periods, each a twelfth of the run (rounded up)
    periods       up to 12 (dx, dy, iterations); (0, 0, n) is a calm; not with wind
    iterations, season, p_bare, p_sand, veg_type, repose_bare, repose_veg,
    shadow_angle, slab_height   as in the parameter and scenario files
    landscape_seed  vegdune-init's --seed: the landscape's own randomness only
                  (the run's generator is seeded by run.seed / run.run(seed=K))
    dir           also write the run directory there, exactly as vegdune-init
                  DIR does, and load it (force=True replaces a run already there)

    The options are read by vegdune-init's own rules, each as --option VALUE with
    the value as Python prints it: settings that vegdune-init refuses raise
    ValueError with its text (veg_value=2.0: '--veg-value must be a number from 0
    to 1, not "2.0"'), and its warnings come as UserWarning. The run is unseeded:
    use run.seed(K) or run.run(seed=K).
    """
    given = {name: value for name, value in locals().items()
             if name not in ("preset", "dir", "force") and value is not None}
    shown = ", ".join([repr(preset)] * (preset is not None) + [f"{k}={v!r}" for k, v in given.items()])
    return _vegdune._init(preset, given, dir, force, f"vegdune.init({shown})")


def _snapshots(self, every, copy=True):
    """Yields the run every `every` iterations, as vegdune-run --every writes snapshots.

    The first item is the run as it stands now, then the run at every multiple of
    `every` and at its last iteration; the iterator plays the run on between items.
    With copy=True (the default) each item is an independent copy (run.copy()), so
    a list of them keeps every state; with copy=False it is the run itself, whose
    arrays the next item changes. Snapshots only read the run: it goes on exactly
    as without them.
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
    if isinstance(grids, tuple) and len(grids) == 2:
        return grids[0], grids[1], 0.1 if slab_height is None else slab_height, None, None
    return grids, None, 0.1 if slab_height is None else slab_height, None, None


def dunes(grids, wind=None, slab_height=None):
    """The dunes of a landscape as a numpy record array, one record per dune.

    grids is a Run, a pair (heights, vegetation) or a heights array, rows y and
    columns x as run.heights holds them. The fields are the columns of
    vegdune-dunes' dunes.csv: dune, x, y, area, volume, max_height, length,
    width, orientation, horns, horn_direction, slip_face, vegetated_fraction,
    peak_x, peak_y, class (docs/dunes.md gives every rule). wind (dx, dy):
    default the run's wind (its first windy period in a calm), else (1, 0).
    slab_height: default the run's, else 0.1 (it tells a lee slope).
    """
    heights, vegetation, slab, own_wind, _ = _grids_of(grids, slab_height)
    return _vegdune._dunes(heights, vegetation, slab, wind if wind is not None else own_wind)


def field(grids, wind=None, slab_height=None):
    """The field figures of vegdune-dunes' field.csv as a dict (dunes, spacing_along, ...)."""
    heights, vegetation, slab, own_wind, _ = _grids_of(grids, slab_height)
    return _vegdune._field(heights, vegetation, slab, wind if wind is not None else own_wind)


def track(a, b, wind=None, slab_height=None):
    """The dunes of landscape a matched to those of b, as a numpy record array.

    Fields: dune (in a; 0 for a birth), next_dune (in b; 0 for a death), dx, dy
    (cells, the shortest way round the torus), celerity (cells per iteration,
    when a and b are Runs at two iterations; else nan), overlap, event (moved,
    split, merge, split-merge, birth, death), field_dx, field_dy (the whole
    field's displacement from the cross-correlation of the heights).
    """
    ha, va, slab, own_wind, ia = _grids_of(a, slab_height)
    hb, vb, _, _, ib = _grids_of(b, slab_height)
    span = ib - ia if ia is not None and ib is not None else 0
    return _vegdune._track(ha, va, hb, vb, slab, wind if wind is not None else own_wind, span)


Run.dunes = lambda self, wind=None: dunes(self, wind)
Run.dunes.__doc__ = "The dunes of this run's landscape as a numpy record array: vegdune.dunes(run)."
Run.field = lambda self, wind=None: field(self, wind)
Run.field.__doc__ = "The field figures of this run's landscape as a dict: vegdune.field(run)."
__all__ += ["dunes", "field", "track"]

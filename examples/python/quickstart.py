"""Parabolic dunes from Python: heaps of sand blown over a vegetated plain.

    python3 examples/python/quickstart.py [PICTURE.png]

Makes the landscape of vegdune-init --preset parabolic on a 100 x 100 grid,
runs it seeded (as vegdune-run --seed 7 would), and draws heights and
vegetation at the start and at the end with matplotlib, beside the cells as
vegdune-render draws them, into PICTURE.png (default quickstart.png); the
figure vegdune-render itself would draw of the end goes beside it, into
PICTURE-figure.png.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt

import vegdune

out = sys.argv[1] if len(sys.argv) > 1 else "quickstart.png"

run = vegdune.init(preset="parabolic", size=100, iterations=600)
run.seed(7)
start = run.copy()
for shot in run.snapshots(every=200, copy=False):
    figures = shot.stats()
    print(f"iteration {shot.iteration:4d}: max height {figures['max_height']:3d} slabs, "
          f"vegetated {figures['vegetated_fraction']:.1%}, bare {figures['bare_fraction']:.1%}")

fig, axes = plt.subplots(2, 3, figsize=(12, 8), constrained_layout=True)
top = max(int(start.heights.max()), int(run.heights.max()))
for row, (when, state) in enumerate([("start", start), (f"iteration {run.iteration}", run)]):
    shown = axes[row][0].imshow(state.heights, cmap="YlOrBr", vmin=0, vmax=top, origin="upper")
    axes[row][0].set_title(f"heights, {when}")
    fig.colorbar(shown, ax=axes[row][0], label="slabs")
    shown = axes[row][1].imshow(state.vegetation, cmap="Greens", vmin=0, vmax=1, origin="upper")
    axes[row][1].set_title(f"vegetation, {when}")
    fig.colorbar(shown, ax=axes[row][1])
    size_x, size_y = state.size
    # The bare raster of vegdune-render's figure (no frame, labels or legend), its pixels laid on the cells.
    axes[row][2].imshow(vegdune.render(state, raster=True), extent=(0, size_x, size_y, 0))
    axes[row][2].set_title(f"vegdune.render, {when}")
for ax in axes.flat:
    ax.set_xlabel("x (cells, wind blows towards +x)")
    ax.set_ylabel("y (cells)")
fig.suptitle("parabolic preset, 100 x 100 cells, seed 7")
fig.savefig(out, dpi=80)
print(f"wrote {out}")
figure = out[:-4] + "-figure.png" if out.endswith(".png") else out + "-figure.png"
vegdune.render(run, title="parabolic preset, seed 7", file=figure)
print(f"wrote {figure}")

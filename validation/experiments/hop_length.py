"""Hop lengths: the distance from erosion to deposit is geometric in hops, mean hop length over deposition chance.

Without vegetation and away from any lee, a lifted slab is offered to each
cell it lands on with the same chance p, so it makes a geometric number G of
hops: mean 1/p, and E[G^2] / E[G] = (2 - p) / p. Two measurements:

1. Counts (when vegdune-run records them): on a flat sheet 10 slabs thick,
   the slabs moved and the hops made in each period give the mean hops per
   slab, to be 1/p_sand; the scatter of that mean over seeds is that of a
   sum of geometric draws.
2. Single slabs, measured from snapshots: one slab in each row of a bare
   floor, all in one column, wind along the rows, p_bare = p_sand = p so
   that every landing has chance p. A slab alone in its row never lands on
   sand nor in a lee, and is lifted whenever its cell is drawn: a Poisson
   number of times, one an iteration on average (the lifts are counted as
   the sandy cells per slab, summed over iterations). The mean position of
   the slabs then advances by L E[G] a lift and their variance grows by
   L^2 E[G^2] a lift (hop length L). Rows are independent: they are
   resampled for the intervals."""

import json
import math

import numpy as np

import figures
import fits
import programs

FULL = {"ps": [0.2, 0.4, 0.6, 0.8], "hops": [1, 3], "seeds": [1, 2, 3, 4], "rows": 600, "length": 700,
        "strip": 1, "iterations": 12, "sheet_size": 100, "sheet_seeds": list(range(1, 9))}
QUICK = {"ps": [0.3, 0.7], "hops": [1], "seeds": [1, 2], "rows": 300, "length": 300,
         "strip": 1, "iterations": 6, "sheet_size": 40, "sheet_seeds": [1, 2]}


def strip_file(path, cfg):
    """An ESRI ASCII grid: one slab on each cell of a strip `strip` cells
    wide across the wind, bare floor elsewhere."""
    h = np.zeros((cfg["rows"], cfg["length"]), int)
    h[:, :cfg["strip"]] = 1
    head = (f"ncols {cfg['length']}\nnrows {cfg['rows']}\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
            "NODATA_value -99999\n")
    path.write_text(head + "\n".join(" ".join(map(str, r)) for r in h) + "\n")
    return path


def slab_sums(path, hop):
    """Lifts (exposed cells per slab, summed over iterations) at each
    snapshot, and per row the sand's sums of 1, x and x^2 (slabs, cells),
    x unwrapped from where the strip started (the slabs stay far shorter
    than the grid)."""
    its = programs.snapshot_iterations(path)
    lifts, sums = [0.0], []
    prev = None
    for it in its:
        h = programs.heights(path, it).astype(float)
        nx = h.shape[1]
        x = np.arange(nx, dtype=float)
        x = np.where(x > nx - 3 * hop - 20, x - nx, x)       # a slab cannot have blown far backward
        sums.append(np.stack([h.sum(axis=1), (h * x).sum(axis=1), (h * x ** 2).sum(axis=1)]))
        if prev is not None:
            exposed = 0.5 * ((prev > 0).sum() + (h > 0).sum())
            lifts.append(lifts[-1] + exposed / h.sum() * (it - last))
        prev, last = h, it
    return np.array(lifts), np.array(sums)          # sums: [snapshot, moment, row]


def single_slabs(out, cfg, verdict):
    asc = strip_file(out / "strip.asc", cfg)
    found = []
    for hop in cfg["hops"]:
        for p in cfg["ps"]:
            base = out / "runs" / f"strip_L{hop}_p{p}"
            programs.call("vegdune-init", base, "--heights-from", asc, "--wind", f"{hop},0", "--iterations",
                          cfg["iterations"], "--p-bare", p, "--p-sand", p, "--force")
            rows = programs.ensemble(out / "runs" / f"slabs_L{hop}_p{p}", ["--from", base], cfg["seeds"], 1)
            per = [slab_sums(r["path"], hop) for r in rows]
            programs.prune(out / "runs" / f"slabs_L{hop}_p{p}")
            lifts = np.mean([q[0] for q in per], axis=0)
            sums = np.concatenate([q[1] for q in per], axis=2)

            def moments(sel):
                s = sums[:, :, sel].sum(axis=2)
                mean = s[:, 1] / s[:, 0]
                var = s[:, 2] / s[:, 0] - mean ** 2
                g1 = np.polyfit(lifts, mean, 1)[0] / hop              # E[G] hops a lift
                g2 = np.polyfit(lifts, var, 1)[0] / hop ** 2           # E[G^2]: Poisson lifts of geometric hops
                return g1, g2 / g1

            n = sums.shape[2]
            g1, ratio = moments(np.arange(n))
            rng = np.random.default_rng(1)
            boots = np.array([moments(rng.integers(0, n, n)) for _ in range(400)])
            found.append({"hop": hop, "p": p, "mean_hops": g1, "expected": 1 / p,
                          "mean_hops_ci95": np.percentile(boots[:, 0], [2.5, 97.5]).tolist(),
                          "ratio": ratio, "expected_ratio": (2 - p) / p,
                          "ratio_ci95": np.percentile(boots[:, 1], [2.5, 97.5]).tolist(),
                          "distance": g1 * hop, "expected_distance": hop / p, "slabs": int(n * cfg["strip"])})
    return found


def sheet_counts(out, cfg, verdict):
    """Mean hops per slab from the run's transport counts on a flat sheet;
    None when vegdune-run does not record them."""
    found = []
    for p in cfg["ps"]:
        rows = programs.ensemble(out / "runs" / f"sheet_p{p}",
                                 ["--sand", "sheet", "--thickness", 10, "--relief", 0, "--size", cfg["sheet_size"],
                                  "--wind", "1,0", "--iterations", 12, "--p-sand", p], cfg["sheet_seeds"], 12)
        slabs, hops = [], []
        for r in rows:
            rec = json.loads((r["path"] / "run.json").read_text())
            counts = transport_counts(rec)
            if counts is None:
                return None
            slabs.append(counts[0][0])          # the first period: the sheet is still flat
            hops.append(counts[0][1])
        found.append({"p": p, **fits.geometric_hops_check(slabs, hops, p)})
    return found


def transport_counts(record):
    """(slabs moved, hops) of each period from a run record, or None when it has none."""
    periods = record.get("transport", {}).get("periods") if isinstance(record.get("transport"), dict) else None
    if not periods:
        return None
    return [(q["slabs"], q["hops"]) for q in periods]


def run(out, quick, verdict):
    cfg = QUICK if quick else FULL
    found = single_slabs(out, cfg, verdict)
    verdict.results["single_slabs"] = found
    tol = 0.15 if quick else 0.05
    worst = max(abs(f["mean_hops"] * f["p"] - 1) for f in found)
    verdict.check("single slabs: mean hops per lift = 1/p",
                  "; ".join(f"L={f['hop']} p={f['p']}: {f['mean_hops']:.2f} [{f['mean_hops_ci95'][0]:.2f}, "
                            f"{f['mean_hops_ci95'][1]:.2f}] (1/p = {f['expected']:.2f})" for f in found),
                  worst < tol, f"within {100 * tol:.0f} % of 1/p")
    worst_r = max(abs(f["ratio"] / f["expected_ratio"] - 1) for f in found)
    verdict.check("single slabs: E[G^2]/E[G] = (2-p)/p (geometric)",
                  "; ".join(f"p={f['p']}: {f['ratio']:.2f} [{f['ratio_ci95'][0]:.2f}, {f['ratio_ci95'][1]:.2f}] "
                            f"({f['expected_ratio']:.2f})" for f in found if f["hop"] == cfg["hops"][0]),
                  worst_r < 2 * tol, f"within {200 * tol:.0f} % of (2-p)/p")
    counts = sheet_counts(out, cfg, verdict)
    if counts is None:
        verdict.note("vegdune-run of this build records no transport counts: the flat-sheet count check is not made")
    else:
        verdict.results["sheet"] = counts
        worst_c = max(abs(c["z"]) for c in counts)
        verdict.check("sheet: hops per slab = 1/p_sand (counts of the first period)",
                      "; ".join(f"p={c['p']}: {c['mean_hops']:.3f} (1/p = {c['expected']:.3f}, z = {c['z']:+.1f}, "
                                f"scatter {c['scatter_ratio']:.2f} of geometric)" for c in counts),
                      worst_c < 5, "|z| < 5")
    plot(out, found, counts, verdict)


def plot(out, found, counts, verdict):
    fig, (ax, ax2) = figures.figure(ncols=2)
    pp = np.linspace(0.15, 0.85, 60)
    for i, hop in enumerate(sorted({f["hop"] for f in found})):
        sel = [f for f in found if f["hop"] == hop]
        ax.errorbar([f["p"] for f in sel], [f["distance"] for f in sel],
                    yerr=np.abs(np.array([[f["mean_hops_ci95"][0] * hop - f["distance"],
                                           f["mean_hops_ci95"][1] * hop - f["distance"]] for f in sel]).T),
                    fmt="o", color=figures.COLOURS[i], label=f"single slabs, hop {hop},0")
        ax.plot(pp, hop / pp, color=figures.COLOURS[i], lw=0.8, ls="--", label=f"{hop} / p")
        if i == 0:
            ax2.errorbar([f["p"] for f in sel], [f["ratio"] for f in sel],
                         yerr=np.abs(np.array([[f["ratio_ci95"][0] - f["ratio"], f["ratio_ci95"][1] - f["ratio"]]
                                               for f in sel]).T), fmt="o", color=figures.COLOURS[0],
                         label=f"single slabs, hop {hop},0")
    if counts:
        ax.plot([c["p"] for c in counts], [c["mean_hops"] for c in counts], "s", color=figures.COLOURS[2],
                mfc="none", label="sheet, transport counts, hop 1,0")
    ax2.plot(pp, (2 - pp) / pp, color=figures.INK, ls="--", lw=0.8, label="(2 - p) / p, geometric")
    ax2.plot(pp, 1 / pp, color="#999999", ls=":", lw=0.8, label="1 / p, if every slab hopped 1/p times")
    ax.set_xlabel("deposition chance p")
    ax.set_ylabel("mean distance from erosion to deposit (cells)")
    ax.set_title("Mean distance = hop length / p")
    ax2.set_xlabel("deposition chance p")
    ax2.set_ylabel("E[G^2] / E[G] (hops)")
    ax2.set_title("Second moment: geometric hops")
    ax.legend(fontsize=7)
    ax2.legend(fontsize=7)
    verdict.figure(figures.save(fig, out / "hop_length.png", "Hops from erosion to deposit on flat ground"))

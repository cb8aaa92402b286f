"""Coarsening of a transverse field from a flat sheet: spacing and defect density against iteration, power law or logarithmic law.

A bare sheet 10 slabs thick with +-2 slabs of random relief (vegdune-init
--preset transverse), one wind along x, a seed ensemble. At every snapshot
the crests are measured from the heights: crest cells are maxima along the
wind standing 1.5 slabs above their surroundings; the spacing is the grid
area over the crest length, the defect density the crest terminations (crest
cells with no crest within 2 cells in the row above, or below) per 100 cells
of crest. Both are fitted, over all seeds, with a power law
y = a t^b and a logarithmic law y = a + b ln t; intervals resample whole
seeds; the better law has the smaller AIC."""

import numpy as np

import crests
import figures
import fits
import programs

FULL = {"size": 300, "iterations": 3000, "every": 50, "seeds": list(range(1, 9)), "fit_from": 100}
QUICK = {"size": 100, "iterations": 400, "every": 25, "seeds": [1, 2], "fit_from": 50}


def run(out, quick, verdict):
    cfg = QUICK if quick else FULL
    rows = programs.ensemble(out / "runs" / "sheet", ["--preset", "transverse", "--size", cfg["size"],
                                                     "--iterations", cfg["iterations"]],
                             cfg["seeds"], cfg["every"])
    series = []
    for r in rows:
        for it in programs.snapshot_iterations(r["path"]):
            if it >= cfg["fit_from"]:
                series.append({"seed": r["seed"], "t": it, **crests.field_measures(programs.heights(r["path"], it))})
    t = np.array([s["t"] for s in series], float)
    seeds = np.array([s["seed"] for s in series])
    lam = np.array([s["spacing"] for s in series])
    dfc = np.array([s["defects_per_100"] for s in series])
    sp = fits.compare_growth_laws(t, lam, seeds)
    ok = dfc > 0
    df = fits.compare_growth_laws(t[ok], dfc[ok], seeds[ok])
    tool = tool_series(out, cfg, verdict) if programs.has_program("vegdune-dunes") else None
    if tool is None:
        verdict.note("vegdune-dunes is not built: crests measured by the suite only")
    verdict.results.update({"spacing": sp, "defects": df,
                            "spacing_first_last": [float(lam[t == t.min()].mean()), float(lam[t == t.max()].mean())],
                            "defects_first_last": [float(dfc[t == t.min()].mean()), float(dfc[t == t.max()].mean())]})
    b, (blo, bhi) = sp["power"]["params"]["b"], sp["power"]["ci95"]["b"]
    d, (dlo, dhi) = df["power"]["params"]["b"], df["power"]["ci95"]["b"]
    spacing_text = (f"power exponent {b:.2f} [{blo:.2f}, {bhi:.2f}]; spacing {lam[t == t.min()].mean():.1f} -> "
                    f"{lam[t == t.max()].mean():.1f} cells")
    defect_text = (f"power exponent {d:.2f} [{dlo:.2f}, {dhi:.2f}]; {dfc[t == t.min()].mean():.2f} -> "
                   f"{dfc[t == t.max()].mean():.2f} per 100 cells of crest")
    floor = 0.05 if quick else 0.0
    verdict.check("spacing grows", spacing_text, blo > floor, f"interval of the exponent above {floor}")
    verdict.check("defect density falls", defect_text, dhi < -floor, f"interval of the exponent below {-floor}")
    for what, f in (("spacing", sp), ("defect density", df)):
        other = "log" if f["better"] == "power" else "power"
        verdict.note(f"{what}: the {f['better']} law fits better (AIC lower by {f['delta_aic']:.1f}; "
                     f"power law better in {100 * f['power_wins_fraction']:.0f} % of resamples); "
                     f"log law slope {f['log']['params']['b']:.3g} [{f['log']['ci95']['b'][0]:.3g}, "
                     f"{f['log']['ci95']['b'][1]:.3g}] per e-fold of time, {other} law AIC {f[other]['aic']:.1f}")
    plot(out, [("suite's crests", t, seeds, lam, dfc, sp, df)] + ([tool] if tool else []), verdict)
    first = rows[0]
    its = programs.snapshot_iterations(first["path"])
    shown = (its[1], its[len(its) // 4], its[-1])
    pic = out / "coarsening_field.png"
    programs.render(pic, [(f"{first['path']}:snapshot:{k}", f"seed {first['seed']}, iteration {k}") for k in shown],
                    "The transverse field as it coarsens", "--scale", 1 if cfg["size"] >= 200 else 2)
    verdict.figure(pic)
    programs.prune(out / "runs" / "sheet")


def tool_series(out, cfg, verdict):
    """Spacing along the wind and defects (crest ends and junctions per cell
    of crest) of vegdune-dunes' field.csv, fitted as the suite's own are."""
    tables = programs.dune_tables(out / "runs" / "sheet", out / "dunes")
    rows = [f for f in tables["field"] if f["set"] == "snapshot" and f["iteration"] != ""
            and int(f["iteration"]) >= cfg["fit_from"] and float(f["spacing_along"]) > 0 and float(f["defects"]) > 0]
    if len(rows) < 4:
        verdict.note("vegdune-dunes measured too few snapshots with a spacing and defects to fit")
        return None
    t = np.array([float(f["iteration"]) for f in rows])
    seeds = np.array([f["seed"] for f in rows])
    lam = np.array([float(f["spacing_along"]) for f in rows])
    dfc = np.array([100 * float(f["defects"]) for f in rows])
    sp, df = fits.compare_growth_laws(t, lam, seeds), fits.compare_growth_laws(t, dfc, seeds)
    verdict.results["vegdune_dunes"] = {"spacing": sp, "defects": df}
    for what, f in (("spacing_along", sp), ("defects", df)):
        b, (lo, hi) = f["power"]["params"]["b"], f["power"]["ci95"]["b"]
        verdict.note(f"vegdune-dunes {what}: power exponent {b:.2f} [{lo:.2f}, {hi:.2f}]; the {f['better']} law "
                     f"fits better (AIC lower by {f['delta_aic']:.1f})")
    return ("vegdune-dunes", t, seeds, lam, dfc, sp, df)


def plot(out, series, verdict):
    fig, axes = figures.figure(ncols=2, nrows=len(series))
    for row, (source, t, seeds, lam, dfc, sp, df) in enumerate(series):
        tt = np.geomspace(t.min(), t.max(), 80)
        for ax, y, f, label in ((axes[2 * row], lam, sp, "crest spacing (cells)"),
                                (axes[2 * row + 1], dfc, df, "defects per 100 cells of crest")):
            for i, s in enumerate(np.unique(seeds)):
                sel = seeds == s
                ax.plot(t[sel], y[sel], color="#9aa5b1", lw=0.7, alpha=0.8, label="each seed" if i == 0 else None)
            p, q = f["power"], f["log"]
            ax.plot(tt, p["params"]["a"] * tt ** p["params"]["b"], color=figures.COLOURS[0],
                    label=f"power law, b = {p['params']['b']:.2f} [{p['ci95']['b'][0]:.2f}, "
                          f"{p['ci95']['b'][1]:.2f}], AIC {p['aic']:.0f}")
            ax.plot(tt, q["params"]["a"] + q["params"]["b"] * np.log(tt), color=figures.COLOURS[1], ls="--",
                    label=f"log law, b = {q['params']['b']:.2g} [{q['ci95']['b'][0]:.2g}, "
                          f"{q['ci95']['b'][1]:.2g}], AIC {q['aic']:.0f}")
            figures.log_axes(ax)
            ax.set_xlabel("iteration")
            ax.set_ylabel(label)
            ax.legend(fontsize=7)
        axes[2 * row].set_title(f"Spacing ({source})")
        axes[2 * row + 1].set_title(f"Defect density ({source})")
    verdict.figure(figures.save(fig, out / "coarsening.png", "Transverse field from a flat sheet, wind 1,0"))

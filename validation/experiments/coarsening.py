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
    plot(out, t, seeds, lam, dfc, sp, df, verdict)
    first = rows[0]
    its = programs.snapshot_iterations(first["path"])
    shown = (its[1], its[len(its) // 4], its[-1])
    pic = out / "coarsening_field.png"
    programs.render(pic, [(f"{first['path']}:snapshot:{k}", f"seed {first['seed']}, iteration {k}") for k in shown],
                    "The transverse field as it coarsens", "--scale", 1 if cfg["size"] >= 200 else 2)
    verdict.figure(pic)


def plot(out, t, seeds, lam, dfc, sp, df, verdict):
    fig, axes = figures.figure(ncols=2)
    tt = np.geomspace(t.min(), t.max(), 80)
    for ax, y, f, label in ((axes[0], lam, sp, "crest spacing (cells)"),
                            (axes[1], dfc, df, "defects (terminations per 100 cells of crest)")):
        for i, s in enumerate(np.unique(seeds)):
            sel = seeds == s
            ax.plot(t[sel], y[sel], color="#9aa5b1", lw=0.7, alpha=0.8, label="each seed" if i == 0 else None)
        p, q = f["power"], f["log"]
        ax.plot(tt, p["params"]["a"] * tt ** p["params"]["b"], color=figures.COLOURS[0],
                label=f"power law, b = {p['params']['b']:.2f} [{p['ci95']['b'][0]:.2f}, {p['ci95']['b'][1]:.2f}]"
                      f", AIC {p['aic']:.0f}")
        ax.plot(tt, q["params"]["a"] + q["params"]["b"] * np.log(tt), color=figures.COLOURS[1], ls="--",
                label=f"log law, b = {q['params']['b']:.2g} [{q['ci95']['b'][0]:.2g}, {q['ci95']['b'][1]:.2g}]"
                      f", AIC {q['aic']:.0f}")
        figures.log_axes(ax)
        ax.set_xlabel("iteration")
        ax.set_ylabel(label)
        ax.legend(fontsize=7)
    axes[0].set_title("Spacing grows")
    axes[1].set_title("Defect density falls")
    verdict.figure(figures.save(fig, out / "coarsening.png",
                                "Transverse field from a flat sheet, wind 1,0 (crests measured from snapshots)"))
